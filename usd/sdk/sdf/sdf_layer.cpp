/*
 * Keeps a layer's specs in a hash map from path to type and field list, and answers every layer
 * query through it. Reads go from the layer to GetFieldValue, which hands out a pointer and
 * decodes a deferred value on the way; the layer's getters then copy out what they need. Imports
 * pass the layer itself to a reader, and SetData is where a finished set of specs takes the place
 * of the old one.
 */
#include "usd/sdk/sdf/sdf_layer.h"

#include "usd/sdk/ar/ar_resolver.h"
#include "usd/sdk/sdf/sdf_file_format.h"
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"

#include <algorithm>
#include <atomic>

namespace tq::usd {

SdfFieldKeysType const* SdfFieldKeysAccess::operator->() const
{
    // Built on first use and never deleted, so the keys also work while other static objects are
    // being constructed or destroyed.
    static auto const* keys = new SdfFieldKeysType;
    return keys;
}

SdfSpecType SdfData::GetSpecType(SdfPath const& path) const
{
    auto const it = specs_.find(path);
    return it == specs_.end() ? SdfSpecTypeUnknown : it->second.type;
}

void SdfData::CreateSpec(SdfPath const& path, SdfSpecType type)
{
    // An existing spec keeps its fields and only changes type.
    specs_[path].type = type;
}

VtValue const* SdfData::GetFieldValue(SdfPath const& path, TfToken const& field) const
{
    auto const it = specs_.find(path);
    if (it == specs_.end())
        return nullptr;
    for (auto const& [name, value] : it->second.fields)
        if (name == field) {
            // The pointer returned here belongs to the deferred source, while the one below points
            // into the spec's own vector and lasts only until that vector changes.
            if (deferred_ && value.IsHolding<SdfDeferredField>())
                return deferred_->Resolve(value.UncheckedGet<SdfDeferredField>().index, path, field);
            return &value;
        }
    return nullptr;
}

bool SdfData::SetField(SdfPath const& path, TfToken const& field, VtValue value)
{
    auto const it = specs_.find(path);
    if (it == specs_.end())
        return false;
    for (auto& [name, existing] : it->second.fields)
        if (name == field) {
            existing = std::move(value);
            return true;
        }
    // Appending may move the vector, so pointers GetFieldValue gave for this spec's fields must
    // not be used afterwards.
    it->second.fields.emplace_back(field, std::move(value));
    return true;
}

void SdfData::EraseField(SdfPath const& path, TfToken const& field)
{
    auto const it = specs_.find(path);
    if (it != specs_.end())
        std::erase_if(it->second.fields, [&](auto const& f) { return f.first == field; });
}

TfTokenVector SdfData::ListFields(SdfPath const& path) const
{
    TfTokenVector names;
    auto const it = specs_.find(path);
    if (it != specs_.end())
        for (auto const& f : it->second.fields)
            names.push_back(f.first);
    return names;
}

void SdfData::VisitSpecs(std::function<void(SdfPath const&, SdfSpecType)> const& visit) const
{
    for (auto const& [path, spec] : specs_)
        visit(path, spec.type);
}

SdfLayer::SdfLayer(std::string identifier, bool anonymous)
    : identifier_(std::move(identifier)), anonymous_(anonymous), data_(std::make_unique<SdfData>())
{
    // SetField refuses a path without a spec, so the root must exist before layer metadata can be
    // set.
    data_->CreateSpec(SdfPath::AbsoluteRootPath(), SdfSpecTypePseudoRoot);
}

SdfLayerRefPtr SdfLayer::CreateAnonymous(std::string const& tag)
{
    static std::atomic<unsigned long long> counter{0};
    // The counter keeps identifiers distinct even for equal tags: a first call with tag "x" gives
    // "anon:1:x", the next "anon:2:x".
    std::string identifier = "anon:" + std::to_string(++counter);
    if (!tag.empty())
        identifier += ":" + tag;
    return std::make_shared<SdfLayer>(std::move(identifier), true);
}

bool SdfLayer::Import(std::string const& filePath)
{
    return SdfReadLayerFile(this, filePath);
}

std::string SdfLayer::ComputeAbsolutePath(std::string const& assetPath) const
{
    return ArGetResolver().CreateIdentifier(assetPath, resolvedPath_);
}

bool SdfLayer::ImportFromString(std::string const& text)
{
    return SdfUsdaFileFormat::ReadFromString(this, text);
}

VtValue SdfLayer::GetField(SdfPath const& path, TfToken const& field) const
{
    VtValue const* v = data_->GetFieldValue(path, field);
    return v ? *v : VtValue();
}

bool SdfLayer::HasField(SdfPath const& path, TfToken const& field, VtValue* value) const
{
    // This decodes a deferred field; one that cannot be decoded counts as absent, although
    // ListFields still names it.
    VtValue const* v = data_->GetFieldValue(path, field);
    if (v && value)
        *value = *v;
    return v != nullptr;
}

void SdfLayer::Traverse(SdfPath const& path, std::function<void(SdfPath const&)> const& visit) const
{
    // Paths are copied out first, so visit runs after the walk over the hash map has ended.
    SdfPathVector paths;
    data_->VisitSpecs([&](SdfPath const& p, SdfSpecType) {
        if (p.HasPrefix(path))
            paths.push_back(p);
    });
    // A parent's text begins every descendant's, so text order visits parents first.
    std::sort(paths.begin(), paths.end());
    for (SdfPath const& p : paths)
        visit(p);
}

TfToken SdfLayer::GetDefaultPrim() const
{
    return GetFieldAs<TfToken>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->DefaultPrim);
}

std::vector<std::string> SdfLayer::GetSubLayerPaths() const
{
    return GetFieldAs<std::vector<std::string>>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->SubLayers);
}

SdfSubLayerOffsetVector SdfLayer::GetSubLayerOffsets() const
{
    SdfSubLayerOffsetVector offsets
        = GetFieldAs<SdfSubLayerOffsetVector>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->SubLayerOffsets);
    // Pads with identity offsets or drops surplus ones: three sublayers with one authored offset
    // give three entries, the last two identity.
    offsets.resize(GetSubLayerPaths().size());
    return offsets;
}

std::set<double> SdfLayer::ListTimeSamplesForPath(SdfPath const& path) const
{
    std::set<double> times;
    VtValue const* v = data_->GetFieldValue(path, SdfFieldKeys->TimeSamples);
    if (v && v->IsHolding<SdfTimeSampleMap>())
        for (auto const& [time, sample] : v->UncheckedGet<SdfTimeSampleMap>())
            times.insert(time);
    return times;
}

bool SdfLayer::QueryTimeSample(SdfPath const& path, double time, VtValue* value) const
{
    VtValue const* v = data_->GetFieldValue(path, SdfFieldKeys->TimeSamples);
    if (!v || !v->IsHolding<SdfTimeSampleMap>())
        return false;
    auto const& samples = v->UncheckedGet<SdfTimeSampleMap>();
    // Matches the exact key without interpolating: with samples at 1 and 2, a query at 1.5 returns
    // false and leaves value untouched.
    auto const it = samples.find(time);
    if (it == samples.end())
        return false;
    if (value)
        *value = it->second;
    return true;
}

void SdfLayer::SetData(std::unique_ptr<SdfData> data)
{
    // Null is ignored because the other methods dereference data_ unchecked. The old pseudo-root
    // goes with the old data, so the new data must bring its own.
    if (data)
        data_ = std::move(data);
}

} // namespace tq::usd
