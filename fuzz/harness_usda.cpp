// The usda text reader over one input's bytes, read into a fresh layer.
// Whatever the bytes, the reader posts exactly one error when it refuses the
// text and none when it opens it, a refused text leaves the layer as it was,
// and an opened layer holds every spec's parent, holds the fields it lists,
// and reads the same a second time.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/usd_diagnostics.h"

#include "usd/sdk/sdf_layer.h"
#include "usd/sdk/tf_diagnostic.h"

#include <string>

namespace quelt_fuzz::usda {

namespace {

constexpr char kName[] = "usda";

using namespace tq::usd;

// Every spec and field, as a reader of the layer would walk them; the number
// of fields seen.
std::size_t walk(SdfLayer const& layer)
{
    std::size_t fields = 0;
    layer.Traverse(SdfPath::AbsoluteRootPath(), [&](SdfPath const& path) {
        QUELT_FUZZ_CHECK(kName, layer.GetSpecType(path) != SdfSpecTypeUnknown);
        if (!path.IsAbsoluteRootPath()) {
            SdfPath const parent = path.IsPrimVariantSelectionPath() ? path.GetPrimPath() : path.GetParentPath();
            QUELT_FUZZ_CHECK(kName, layer.HasSpec(parent));
        }
        for (TfToken const& field : layer.ListFields(path)) {
            QUELT_FUZZ_CHECK(kName, !layer.GetField(path, field).IsEmpty());
            ++fields;
        }
    });
    return fields;
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    TfDiagnosticMgr& mgr = TfDiagnosticMgr::GetInstance();
    mgr.SetQuiet(true);
    UsdDiagnosticCount count;
    mgr.AddDelegate(&count);
    std::string const text(reinterpret_cast<char const*>(data), size);

    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous("fuzz");
    bool const opened = layer->ImportFromString(text);
    QUELT_FUZZ_CHECK(kName, count.errors == (opened ? 0u : 1u));
    if (!opened) {
        QUELT_FUZZ_CHECK(kName, layer->GetData().GetSpecCount() == 1);
    } else {
        std::size_t const fields = walk(*layer);
        SdfLayerRefPtr const again = SdfLayer::CreateAnonymous("again");
        QUELT_FUZZ_CHECK(kName, again->ImportFromString(text));
        QUELT_FUZZ_CHECK(kName, again->GetData().GetSpecCount() == layer->GetData().GetSpecCount());
        QUELT_FUZZ_CHECK(kName, walk(*again) == fields);
    }
    mgr.RemoveDelegate(&count);
    return 0;
}

} // namespace quelt_fuzz::usda
