/*
 * Hooks a counter into USD's diagnostic manager for its lifetime, and walks a layer's specs from
 * the root, checking and counting their fields.
 */
#include "fuzz/usd_layer_walk.h"

#include "fuzz/fuzz_support.h"

namespace quelt_fuzz {

using namespace tq::usd;

UsdDiagnosticCount::UsdDiagnosticCount()
{
    TfDiagnosticMgr::GetInstance().SetQuiet(true);
    TfDiagnosticMgr::GetInstance().AddDelegate(this);
}

UsdDiagnosticCount::~UsdDiagnosticCount()
{
    // The manager was given a bare pointer, which must not outlive this object.
    TfDiagnosticMgr::GetInstance().RemoveDelegate(this);
}

std::size_t walkUsdLayer(char const* harness, SdfLayer const& layer)
{
    std::size_t fields = 0;
    layer.Traverse(SdfPath::AbsoluteRootPath(), [&](SdfPath const& path) {
        QUELT_FUZZ_CHECK(harness, layer.GetSpecType(path) != SdfSpecTypeUnknown);
        if (!path.IsAbsoluteRootPath()) {
            // A variant selection such as /A{v=x} is checked against the prim /A that carries it.
            SdfPath const parent = path.IsPrimVariantSelectionPath() ? path.GetPrimPath() : path.GetParentPath();
            QUELT_FUZZ_CHECK(harness, layer.HasSpec(parent));
        }
        for (TfToken const& field : layer.ListFields(path)) {
            QUELT_FUZZ_CHECK(harness, !layer.GetField(path, field).IsEmpty());
            ++fields;
        }
    });
    return fields;
}

} // namespace quelt_fuzz
