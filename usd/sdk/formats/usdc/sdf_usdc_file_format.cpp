#include "usd/sdk/formats/usdc/sdf_usdc_file_format.h"

#include "usd/sdk/formats/usdc/crate_file.h"
#include "usd/sdk/formats/usdc/crate_values.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace tq::usd {

namespace {

using crate::CrateError;
using crate::CrateFile;

// Crate spec types, by their numbers in the file.
SdfSpecType specType(std::uint32_t type) noexcept
{
    switch (type) {
    case 1: return SdfSpecTypeAttribute;
    case 6: return SdfSpecTypePrim;
    case 7: return SdfSpecTypePseudoRoot;
    case 8: return SdfSpecTypeRelationship;
    case 10: return SdfSpecTypeVariant;
    case 11: return SdfSpecTypeVariantSet;
    default: return SdfSpecTypeUnknown; // connections, mappers, targets: retired kinds
    }
}

// The values of one crate file, decoded once each on first read.
class CrateFieldSource final : public SdfDeferredFieldSource {
public:
    CrateFieldSource(std::shared_ptr<CrateFile const> file, std::string layerName)
        : file_(std::move(file)), layerName_(std::move(layerName)),
          slots_(std::make_unique<Slot[]>(file_->fields().size()))
    {
    }

    VtValue const* Resolve(std::uint32_t index, SdfPath const& path, TfToken const& field) const override
    {
        if (index >= file_->fields().size())
            return nullptr;
        Slot& slot = decoded(index, field);
        if (slot.ok)
            return &slot.value;
        TfPostError(layerName_ + ": " + path.GetString() + ": field " + slot.error);
        return nullptr;
    }

    // The value, or null without a word when it cannot be had: a read
    // through Resolve reports it then, as it reports every bad field.
    VtValue const* Peek(std::uint32_t index, TfToken const& field) const
    {
        if (index >= file_->fields().size())
            return nullptr;
        Slot& slot = decoded(index, field);
        return slot.ok ? &slot.value : nullptr;
    }

private:
    struct Slot {
        std::once_flag once;
        VtValue value;
        std::string error;
        bool ok = false;
    };

    Slot& decoded(std::uint32_t index, TfToken const& field) const
    {
        Slot& slot = slots_[index];
        std::call_once(slot.once, [&] {
            try {
                crate::Decoder decoder(*file_, field.GetText());
                slot.value = decoder.value(file_->fields()[index].rep);
                slot.ok = true;
            } catch (CrateError const& e) {
                slot.error = e.message();
            } catch (std::exception const&) {
                slot.error = std::string(field.GetText()) + ": out of memory";
            }
        });
        return slot;
    }

    std::shared_ptr<CrateFile const> file_;
    std::string layerName_;
    std::unique_ptr<Slot[]> slots_;
};

std::unique_ptr<SdfData> buildData(std::shared_ptr<CrateFile const> const& file, std::string const& name)
{
    auto data = std::make_unique<SdfData>();
    data->CreateSpec(SdfPath::AbsoluteRootPath(), SdfSpecTypePseudoRoot);
    std::vector<VtValue> deferred(file->fields().size());
    for (std::size_t i = 0; i < deferred.size(); ++i)
        deferred[i] = VtValue(SdfDeferredField{static_cast<std::uint32_t>(i)});
    // A skipped property leaves its prim's list of properties too, or the
    // stage would ask for a path that cannot be made: the prims that lose
    // one, the names they lose and where their lists are kept. Prim paths
    // hold no ".", so the first one ends the prim's.
    struct Mend {
        std::uint32_t list = crate::kInvalidIndex;
        std::vector<TfToken> names;
    };
    std::map<SdfPath, Mend> mends;
    for (std::string const& property : file->skippedProperties()) {
        std::size_t const dot = property.find('.');
        if (dot != std::string::npos)
            mends[SdfPath(property.substr(0, dot))].names.push_back(TfToken(property.substr(dot + 1)));
    }
    std::size_t retired = 0;
    for (crate::Spec const& spec : file->specs()) {
        SdfSpecType const type = specType(spec.type);
        SdfPath const& path = file->paths()[spec.path];
        if (type == SdfSpecTypeUnknown) {
            ++retired;
            continue;
        }
        data->CreateSpec(path, type);
        // A crate stores the specifier only when it is not the fallback
        // "over"; the layer model holds it on every prim, as the text reader does.
        if (type == SdfSpecTypePrim)
            data->SetField(path, SdfFieldKeys->Specifier, VtValue(SdfSpecifierOver));
        auto const& sets = file->fieldSets();
        for (std::size_t f = spec.fieldSet; sets[f] != crate::kInvalidIndex; ++f) {
            crate::Field const& field = file->fields()[sets[f]];
            data->SetField(path, file->tokens()[field.token], deferred[sets[f]]);
            if (auto const mend = mends.find(path);
                mend != mends.end() && file->tokens()[field.token] == SdfFieldKeys->PropertyChildren)
                mend->second.list = sets[f];
        }
    }
    for (std::string const& property : file->skippedProperties())
        TfPostWarning(name + ": the property " + property + " has a name no path can hold; it is skipped");
    if (retired > 0)
        TfPostWarning(name + ": " + std::to_string(retired)
                      + " specs of retired kinds (connections, mappers, relationship targets) were skipped");
    auto const source = std::make_shared<CrateFieldSource>(file, name);
    data->SetDeferredFieldSource(source);
    // A list that cannot be decoded is left to its first read, which
    // reports it as any bad field.
    for (auto const& [prim, mend] : mends) {
        VtValue const* listed = source->Peek(mend.list, SdfFieldKeys->PropertyChildren);
        if (!listed || !listed->IsHolding<TfTokenVector>())
            continue;
        TfTokenVector kept = listed->UncheckedGet<TfTokenVector>();
        for (TfToken const& skipped : mend.names)
            kept.erase(std::remove(kept.begin(), kept.end(), skipped), kept.end());
        data->SetField(prim, SdfFieldKeys->PropertyChildren, VtValue(std::move(kept)));
    }
    return data;
}

bool readBytes(SdfLayer* layer, crate::CrateBytes bytes, std::string const& name, SdfUsdcReadOptions const& options)
{
    std::shared_ptr<SdfDecodeBudget> budget = options.budget ? options.budget : SdfDecodeBudgetScope::Current();
    if (!budget)
        budget = std::make_shared<SdfDecodeBudget>();
    std::shared_ptr<CrateFile const> const file = crate::openCrate(std::move(bytes), name, std::move(budget));
    if (!file)
        return false;
    try {
        layer->SetData(buildData(file, name));
    } catch (std::bad_alloc const&) {
        TfPostError(name + ": out of memory");
        return false;
    }
    return true;
}

} // namespace

bool SdfUsdcFileFormat::CanRead(std::string const& filePath)
{
    return crate::CrateBytes::Peek(filePath, sizeof crate::kIdent - 1) == crate::kIdent;
}

bool SdfUsdcFileFormat::Read(SdfLayer* layer, std::string const& resolvedPath, SdfUsdcReadOptions const& options)
{
    if (!layer)
        return false;
    crate::CrateBytes bytes;
    std::string why;
    if (!crate::CrateBytes::Map(resolvedPath, bytes, &why)) {
        TfPostError(resolvedPath + ": " + why);
        return false;
    }
    return readBytes(layer, std::move(bytes), resolvedPath, options);
}

bool SdfUsdcFileFormat::ReadFromMemory(SdfLayer* layer, std::shared_ptr<void const> owner, char const* data,
                                       std::size_t size, std::string const& name, SdfUsdcReadOptions const& options)
{
    if (!layer)
        return false;
    crate::CrateBytes bytes;
    bytes.owner = std::move(owner);
    bytes.data = data;
    bytes.size = size;
    return readBytes(layer, std::move(bytes), name, options);
}

} // namespace tq::usd
