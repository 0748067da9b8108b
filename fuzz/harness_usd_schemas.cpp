// usda text opened as a stage, with every prim read through the schemas an
// import reads it with: transforms through the cache, ordered ops, primvars
// flattened, mesh topology checked, instancer transforms, cameras, lights,
// material bindings, shading connections, collections and the render
// settings. Whatever the bytes: nothing crashes or runs without end, a
// flattening or instancer computation that fails leaves its output empty and
// one that succeeds gives as many elements as its inputs call for, a bound
// material is a material, and a connected source is a connectable prim's
// input or output.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/usd_layer_walk.h"

#include "usd/sdk/usd/usd_collection_api.h"
#include "usd/sdk/usd/usd_stage.h"
#include "usd/sdk/usd_geom/usd_geom_camera.h"
#include "usd/sdk/usd_geom/usd_geom_metrics.h"
#include "usd/sdk/usd_geom/usd_geom_point_instancer.h"
#include "usd/sdk/usd_geom/usd_geom_primvars_api.h"
#include "usd/sdk/usd_geom/usd_geom_xform_cache.h"
#include "usd/sdk/usd_lux/usd_lux_lights.h"
#include "usd/sdk/usd_render/usd_render_settings.h"
#include "usd/sdk/usd_shade/usd_shade_material_binding_api.h"

#include <string>
#include <vector>

namespace quelt_fuzz::usd_schemas {

namespace {

constexpr char kName[] = "usd_schemas";
constexpr char kFile[] = "in.usda";
// Enough prims for every structure a reader meets; the walk stops there.
constexpr std::size_t kMaxPrims = 4096;

using namespace tq::usd;

// Takes one primvar and one guess at its element type. readGeometry runs it for three types on the
// same primvar, so a T that doesn't match the stored values takes the failure branch as a normal
// outcome.
template <class T>
void flatten(UsdGeomPrimvar const& primvar)
{
    VtArray<T> out;
    if (!primvar.ComputeFlattened(&out, UsdTimeCode::EarliestTime())) {
        QUELT_FUZZ_CHECK(kName, out.empty());
        return;
    }
    VtArray<int> indices;
    // Held untyped, so the authored element count can be read whatever T is.
    VtValue raw;
    primvar.GetAttr().Get(&raw, UsdTimeCode::EarliestTime());
    // An indexed primvar yields one run of element-size values per index: 6 indices with an
    // element size of 2 must flatten to 12 values. With no indices, or an empty index array, the
    // output must be as long as the authored array.
    if (primvar.GetIndices(&indices, UsdTimeCode::EarliestTime()) && !indices.empty())
        QUELT_FUZZ_CHECK(kName, out.size() == indices.size() * static_cast<std::size_t>(primvar.GetElementSize()));
    else
        QUELT_FUZZ_CHECK(kName, out.size() == raw.GetArraySize());
}

// Most results are dropped, since running the computation is the test. The caller passes one cache
// for the whole walk, so transforms computed for ancestors are reused by their descendants.
void readGeometry(UsdPrim const& prim, UsdGeomXformCache& cache)
{
    bool resets = false;
    cache.GetLocalTransformation(prim, &resets);
    cache.GetLocalToWorldTransform(prim);
    UsdGeomXformable(prim).GetOrderedXformOps(&resets);

    for (UsdGeomPrimvar const& primvar : UsdGeomPrimvarsAPI(prim).GetPrimvarsWithValues()) {
        flatten<GfVec2f>(primvar);
        flatten<GfVec3f>(primvar);
        flatten<float>(primvar);
        UsdGeomPrimvar::IsValidInterpolation(primvar.GetInterpolation());
    }
    // The schema object converts to false for a prim of another type, which skips the block.
    if (UsdGeomMesh const mesh{prim}) {
        VtArray<int> indices, counts;
        VtArray<GfVec3f> points;
        mesh.GetFaceVertexIndicesAttr().Get(&indices, UsdTimeCode::EarliestTime());
        mesh.GetFaceVertexCountsAttr().Get(&counts, UsdTimeCode::EarliestTime());
        mesh.GetPointsAttr().Get(&points, UsdTimeCode::EarliestTime());
        std::string reason;
        // Attributes without a value leave their arrays empty, and those go through validation
        // too. Counts of [4] with only three indices are refused, for example, and a refusal must
        // fill in the reason.
        if (!UsdGeomMesh::ValidateTopology(indices, counts, points.size(), &reason))
            QUELT_FUZZ_CHECK(kName, !reason.empty());
        mesh.GetNormalsInterpolation();
    }
    if (UsdGeomPointInstancer const instancer{prim}) {
        VtArray<GfMatrix4d> xforms;
        UsdTimeCode const t = UsdTimeCode::EarliestTime();
        VtArray<int> protoIndices;
        instancer.GetProtoIndicesAttr().Get(&protoIndices, t);
        // At most, not exactly, one transform per instance: the default mask drops invisible
        // instances, so 5 proto indices with 2 hidden ids give 3 transforms.
        if (instancer.ComputeInstanceTransformsAtTime(&xforms, t, t))
            QUELT_FUZZ_CHECK(kName, xforms.size() <= protoIndices.size());
        else
            QUELT_FUZZ_CHECK(kName, xforms.empty());
    }
    if (UsdGeomCamera const camera{prim})
        camera.GetCamera(UsdTimeCode::EarliestTime());
}

void readShading(UsdPrim const& prim)
{
    // The purpose decides which binding wins, so each one is resolved separately.
    for (char const* purpose : {"full", "preview", ""}) {
        UsdShadeMaterial const m = UsdShadeMaterialBindingAPI(prim).ComputeBoundMaterial(TfToken(purpose));
        if (m)
            QUELT_FUZZ_CHECK(kName, m.GetPrim().IsA<UsdShadeMaterial>());
    }
    UsdShadeMaterialBindingAPI(prim).GetMaterialBindSubsets();
    if (UsdShadeConnectableAPI const api{prim})
        for (UsdShadeInput const& input : api.GetInputs()) {
            // Declared inside the loop so each input starts from empty values; otherwise the
            // failure check below could see the previous input's source.
            UsdShadeConnectableAPI source;
            TfToken name;
            UsdShadeAttributeType type = UsdShadeAttributeType::Invalid;
            if (UsdShadeConnectableAPI::GetConnectedSource(input, &source, &name, &type))
                QUELT_FUZZ_CHECK(kName, source && type != UsdShadeAttributeType::Invalid);
            else
                QUELT_FUZZ_CHECK(kName, !source && name.IsEmpty() && type == UsdShadeAttributeType::Invalid);
        }
    // A collection is applied under an instance name: "CollectionAPI:lightLink" passes the prefix
    // test and leaves "lightLink". A bare "CollectionAPI" has no colon and is skipped.
    for (TfToken const& schema : prim.GetAppliedSchemas()) {
        std::string_view const text = schema.GetString();
        constexpr std::string_view kCollection = "CollectionAPI:";
        if (text.starts_with(kCollection))
            UsdCollectionAPI(prim, TfToken(text.substr(kCollection.size())))
                .ComputeMembershipQuery()
                .IsPathIncluded(prim.GetPath());
    }
    if (prim.HasAPI<UsdLuxLightAPI>()) {
        float intensity = 0.0f;
        UsdLuxLightAPI(prim).GetIntensityAttr().Get(&intensity, UsdTimeCode::EarliestTime());
    }
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    // Must exist before the stage is opened, because the check after the open relies on the errors
    // counted here.
    UsdDiagnosticCount count;
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + kFile;
    putFile(path, data, size);
    UsdStageRefPtr const stage = UsdStage::Open(path);
    QUELT_FUZZ_CHECK(kName, stage || count.errors > 0);
    if (!stage)
        return 0;
    UsdGeomGetStageUpAxis(stage);
    UsdGeomGetStageMetersPerUnit(stage);
    UsdRenderSettings::GetStageRenderSettings(stage);

    UsdGeomXformCache cache(UsdTimeCode::EarliestTime());
    // An explicit stack instead of recursion, so deeply nested prims can't exhaust the call stack.
    // The last child pushed is visited first.
    std::vector<UsdPrim> todo{stage->GetPseudoRoot()};
    for (std::size_t visited = 0; !todo.empty() && visited < kMaxPrims; ++visited) {
        // A copy, because pop_back destroys the element that back() refers to.
        UsdPrim const prim = todo.back();
        todo.pop_back();
        readGeometry(prim, cache);
        readShading(prim);
        // Includes inactive, undefined and abstract children, which GetChildren would leave out.
        // The cap counts visited prims, so the stack may still hold entries when the loop ends.
        for (UsdPrim const& child : prim.GetAllChildren())
            todo.push_back(child);
    }
    return 0;
}

} // namespace quelt_fuzz::usd_schemas
