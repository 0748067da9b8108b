// The prim walk: which prims become nodes at all, the names and the local
// matrix every step shares, the transform node, the material in force, the
// instance link, progress, the reader of the prim's schema type and the walk
// into the children. Point instancers leave the walk early through their own
// reader (importer_usd_instancer.cpp).

#include "usd/importer_usd.h"

#include "core/math/tq_math_mat.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "usd/importer_usd_util.h"
#include "usd/importer_usd_walk_steps.h"
#include "usd/scene_framing.h"
#include "usd/usd_api.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace tq::quelt_sdk {

namespace {

// Progress is thinned for larger stages: every counted prim up to this
// many, every tenth up to the next bound, every hundredth above it.
constexpr double everyPrimBelow = 100.0;
constexpr double everyTenthBelow = 1000.0;
constexpr std::int64_t tenth = 10;
constexpr std::int64_t hundredth = 100;

// The names of the prims that carry the scene text the import applies
// before and after the walk; they are not walked themselves.
char const preprocessName[] = "quelt_preprocess_data";
char const postprocessName[] = "quelt_postprocess_data";

// Keeps a prim on the list of walks under way for as long as its own walk
// lasts, however it ends.
class UnderWay {
public:
    UnderWay(PathsUnderWay& list, usd::SdfPath const& path) : m_list(list) { m_list.push(path); }
    ~UnderWay() { m_list.pop(); }
    UnderWay(UnderWay const&) = delete;
    UnderWay& operator=(UnderWay const&) = delete;

private:
    PathsUnderWay& m_list;
};

// What the dispatch does with a prim of a schema type.
enum class Kind { Xform, Reader, Cone, CylinderLight };

using Reader = Node (ImporterUsd::*)(bool*, ImporterUsd::TraversalInfo, Node, usd::UsdPrim, String, String, String);

struct DispatchRow {
    usd::TfToken const& schema;
    Kind kind;
    Reader reader; // null for the rows that read nothing
};

template <class Schema>
usd::TfToken const& schemaOf()
{
    return usd::UsdSchemaRegistry::GetSchemaTypeName<Schema>();
}

// The schema tests in the order they are made: the first that holds
// decides, so a capsule never reaches the cylinder reader.
DispatchRow const* dispatchRowOf(usd::UsdPrim const& prim)
{
    static DispatchRow const rows[] = {
        {schemaOf<usd::UsdGeomXform>(), Kind::Xform, nullptr},
        {schemaOf<usd::UsdGeomCamera>(), Kind::Reader, &ImporterUsd::readCamera},
        {schemaOf<usd::UsdGeomPlane>(), Kind::Reader, &ImporterUsd::readPlane},
        {schemaOf<usd::UsdGeomSphere>(), Kind::Reader, &ImporterUsd::readSphere},
        {schemaOf<usd::UsdGeomCylinder>(), Kind::Reader, &ImporterUsd::readCylinder},
        {schemaOf<usd::UsdGeomCapsule>(), Kind::Reader, &ImporterUsd::readCapsule},
        {schemaOf<usd::UsdGeomCone>(), Kind::Cone, nullptr},
        {schemaOf<usd::UsdGeomCube>(), Kind::Reader, &ImporterUsd::readCube},
        {schemaOf<usd::UsdLuxDomeLight>(), Kind::Reader, &ImporterUsd::readDomeLight},
        {schemaOf<usd::UsdLuxSphereLight>(), Kind::Reader, &ImporterUsd::readSphereLight},
        {schemaOf<usd::UsdLuxCylinderLight>(), Kind::CylinderLight, nullptr},
        {schemaOf<usd::UsdLuxDiskLight>(), Kind::Reader, &ImporterUsd::readDiskLight},
        {schemaOf<usd::UsdLuxRectLight>(), Kind::Reader, &ImporterUsd::readRectLight},
        {schemaOf<usd::UsdLuxDistantLight>(), Kind::Reader, &ImporterUsd::readDistantLight},
        {schemaOf<usd::UsdGeomMesh>(), Kind::Reader, &ImporterUsd::readMesh},
    };
    for (DispatchRow const& row : rows)
        if (prim.IsA(row.schema))
            return &row;
    return nullptr;
}

// Geometry the import has no reader for: said once per type, so a stage
// that renders emptier than it should says why.
void warnUnsupportedType(ImporterUsd& importer, usd::UsdPrim const& prim)
{
    static char const* const unsupported[] = {"BasisCurves", "NurbsCurves", "HermiteCurves", "NurbsPatch",
                                              "Points", "TetMesh", "Volume"};
    std::string const& type = prim.GetTypeName().GetString();
    for (char const* name : unsupported) {
        if (type != name)
            continue;
        String const key = String("type ") + String(name);
        if (importer.unknownShaderIdsWarned.findNode(key))
            return;
        importer.unknownShaderIdsWarned.set(key, true);
        logWarning("USD: %s prims are not supported; %s and any others of the type are left out.", name,
                   prim.GetPath().GetText());
        return;
    }
}

// The texts every step names the prim's nodes and messages with.
struct PrimNames {
    String displayName;
    String usdPath; // the node path below the import's root id
    String name;    // the node path as a simple C identifier
};

Node placeTransform(ImporterUsd& importer, Node parent, PrimNames const& names, math::Mat4d const& local)
{
    bool found = false;
    Node xform = importer.findOrCreateNode(&found, String("xform"), names.name + "_xf", names.displayName);
    if (!xform)
        return xform;
    // A reused node takes the matrix of the prim walked last.
    xform[String("steps")][0ull][String("xform")] = local;
    if (!found)
        attachChild(parent, xform);
    return xform;
}

void linkPrototype(ImporterUsd& importer, Node xform, usd::UsdPrim const& prototype)
{
    String const name = primName(prototype);
    Node const node = importer.scene.findNode(name);
    if (!node) {
        logWarning("USD: Failed to find proto node %s", name.buf());
        return;
    }
    attachChild(xform, node);
}

void applyXformText(ImporterUsd& importer, Node xform, usd::UsdPrim const& prim)
{
    ImporterUsd::ReadQsaInfo const text =
        importer.readQueltQsaNodes(prim, StringVector{String("renderFlags"), String("subdivision")});
    if (text.renderFlagsNode)
        xform[String("renderFlags")] = text.renderFlagsNode;
    if (text.subdivisionNode)
        xform[String("subdivision")] = text.subdivisionNode;
}

PrimNames primNamesOf(String rootId, usd::UsdPrim const& prim)
{
    PrimNames names;
    names.displayName = primDisplayName(prim);
    names.usdPath = getPrimPath(rootId, prim);
    names.name = names.usdPath.toSimpleCID(String("unnamed"));
    return names;
}

// Whether the prim and what lies below it render at all. "invisible" hides
// the whole subtree; guides are for viewports only, and proxies stand in for
// the render geometry beside them, so a final render draws neither.
bool rendered(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    if (!prim.IsA<usd::UsdGeomImageable>())
        return true;
    usd::UsdGeomImageable const imageable(prim);
    usd::TfToken visibility;
    usd::UsdAttribute const visibilityAttr = imageable.GetVisibilityAttr();
    if (visibilityAttr.IsValid() && visibilityAttr.Get(&visibility, time) && visibility == "invisible")
        return false;
    usd::TfToken const purpose = imageable.ComputePurpose();
    return purpose != "guide" && purpose != "proxy";
}

// A damaged transform (a flipped exponent, a zero written as 1e30) would
// carry everything below it out of reach of every ray.
bool usableMatrix(math::Mat4d const& m)
{
    for (double const v : m.m)
        if (!std::isfinite(v) || std::abs(v) > maxSceneCoordinate)
            return false;
    return true;
}

void countProgress(ImporterUsd& importer, String const& displayName)
{
    importer.primsVisited += 1.0;
    auto const n = static_cast<std::int64_t>(importer.primsVisited);
    double const total = importer.primCount;
    bool const due = total > everyTenthBelow ? n % hundredth == 0 : total > everyPrimBelow ? n % tenth == 0 : true;
    if (due && importer.progress)
        importer.progress->onProgress(String("USD: ") + displayName, importer.primsVisited / total);
}

// The node of the prim's reader; empty for the other rows and for prims of
// no listed type.
Node dispatch(ImporterUsd& importer, bool* found, ImporterUsd::TraversalInfo const& info,
              ImporterUsd::TraversalResult const& result, usd::UsdPrim const& prim, PrimNames const& names)
{
    DispatchRow const* row = dispatchRowOf(prim);
    if (!row) {
        warnUnsupportedType(importer, prim);
        return Node();
    }
    switch (row->kind) {
    case Kind::Xform:
        // An Xform has no node of its own: its scene text dresses its
        // transform node, and without one there is nothing to dress.
        if (result.xform)
            applyXformText(importer, result.xform, prim);
        return Node();
    case Kind::Cone:
        logPrimRead("cone", names.displayName, names.name, names.usdPath);
        logWarning("USD: %s", "Cone primitive is not currently supported.");
        return Node();
    case Kind::CylinderLight:
        logPrimRead("cylinder light", names.displayName, names.name, names.usdPath);
        logWarning("USD: cylinder light '%s' is not yet supported.", names.usdPath.buf());
        return Node();
    case Kind::Reader:
        break;
    }
    return (importer.*(row->reader))(found, info, result.xform, prim, names.name, names.displayName, names.usdPath);
}

} // namespace

namespace {

usd::UsdGeomXformCache& transformCache(ImporterUsd& importer)
{
    // Transforms are read at the import's time like every other attribute:
    // at the default time a prim animated by samples alone has none.
    usd::UsdGeomXformCache* cache = importer.xformCache;
    if (!cache) {
        if (!importer.ownXformCache)
            importer.ownXformCache = std::make_unique<usd::UsdGeomXformCache>(importer.timeCode);
        cache = importer.ownXformCache.get();
    }
    if (!(cache->GetTime() == importer.timeCode))
        cache->SetTime(importer.timeCode);
    return *cache;
}

} // namespace

math::Mat4d localMatrixOf(ImporterUsd& importer, usd::UsdPrim const& prim)
{
    math::Mat4d local = math::Mat4d::identity;
    bool resetsStack = false;
    usd::UsdGeomXformCache& cache = transformCache(importer);
    usd::GfMatrix4d m = cache.GetLocalTransformation(prim, &resetsStack);
    // A prim that resets the transform stack is placed in the world by its
    // own ops alone, while its node still hangs below its parent's: undoing
    // the parent's world transform here keeps it where the stage puts it.
    // The import's root transform (up axis, units) still applies above.
    if (resetsStack) {
        usd::GfMatrix4d const parentWorld = cache.GetParentToWorldTransform(prim);
        double determinant = 0.0;
        usd::GfMatrix4d const inverse = parentWorld.GetInverse(&determinant);
        if (determinant != 0.0 && std::isfinite(determinant))
            m = m * inverse;
    }
    double const* values = m.data();
    for (std::size_t i = 0; i < std::size(local.m); ++i)
        local.m[i] = values[i];
    return local;
}

BufRef viewToCopy(void const* data, DataType type, std::uint64_t count, std::uint64_t stride)
{
    BufRef ref;
    ref.ptr = count ? const_cast<void*>(data) : nullptr;
    ref.type = type;
    ref.count = count;
    ref.stride = stride;
    ref.offset = 0;
    ref.takeOwnership = false;
    return ref;
}

void attachChild(Node parent, Node child)
{
    if (!parent)
        return;
    Input element = parent[String("children")].appendElement();
    element = child;
}

ImporterUsd::TraversalResult ImporterUsd::traversePrim(TraversalInfo info, Node parent, usd::UsdPrim prim)
{
    TraversalResult result{parent, Node()};
    if (!prim.IsValid() || prim.IsAbstract() || !prim.IsActive() || !prim.IsLoaded())
        return result;
    // An instancer's prototypes are drawn through it even below an over that
    // hides them from the stage's own walk; an over of a prim's own still
    // leaves it out there.
    if (!(info.instancerPrototype ? prim.HasDefiningSpecifier() : prim.IsDefined()))
        return result;
    if (prim.IsA<usd::UsdShadeMaterial>()) {
        // Kept in materials, where the bindings find it; its shaders and
        // node graphs are read with it. One a binding met first is there
        // already, and readMaterial would only hand it back.
        if (!materials.findNode(getPrimPath(rootId, prim)))
            translateMaterial(prim);
        return result;
    }
    if (prim.IsA<usd::UsdShadeShader>() || prim.IsA<usd::UsdGeomSubset>())
        return result;
    // A prototype's own visibility and purpose are not its instances': each
    // instance prim carries its own, and one that makes an invisible source
    // visible again is drawn; the instance's test decides.
    if (!prim.IsPrototype() && !rendered(prim, timeCode))
        return result;

    UnderWay const underWay(primsUnderWay, prim.GetPath());
    if (prototypeWalks.recorder.depth() > 0)
        prototypeWalks.revisits.visit(prim.GetPath());
    PrimNames const names = primNamesOf(rootId, prim);
    bool const transformable = prim.IsA<usd::UsdGeomXformable>();
    bool const pseudoRoot = prim.IsPseudoRoot();
    math::Mat4d const local = transformable ? localMatrixOf(*this, prim) : math::Mat4d::identity;
    usd::UsdPrim const prototype = prim.GetPrototype();
    bool found = false;

    if (prim.IsA<usd::UsdGeomPointInstancer>()) {
        result.node = readInstancer(&found, info, parent, prim, names.name, names.displayName, names.usdPath);
        if (result.node && !found)
            attachChild(parent, result.node);
        return result;
    }
    if (names.displayName == preprocessName || names.displayName == postprocessName)
        return result;

    if (transformable && !pseudoRoot && !usableMatrix(local)) {
        logError("USD: Prim %s has a transform that is no usable placement; it and the prims below it are left out.",
                 names.usdPath.buf());
        return result;
    }
    if (transformable && !pseudoRoot) {
        result.xform = placeTransform(*this, parent, names, local);
        bindTransformMaterial(*this, prim, result.xform, info);
        // Nothing bound here or above: the gprim shows its display colour.
        if (!info.material && prim.IsA<usd::UsdGeomGprim>()) {
            if (Node const shown = displayColorMaterial(prim)) {
                result.xform[String("material")] = shown;
                info.material = shown;
            }
        }
    }
    if (prototype.IsValid()) {
        // The instance is its prototype's node; what lies below it is that
        // prototype's, walked once by the import.
        linkPrototype(*this, result.xform, prototype);
        return result;
    }

    countProgress(*this, names.displayName);

    if (pseudoRoot) {
        if (logDebugEnv())
            logCustomTs("pseudo root: %s", names.displayName.buf());
    } else {
        result.node = dispatch(*this, &found, info, result, prim, names);
    }
    if (result.xform && result.node && !found)
        attachChild(result.xform, result.node);

    Node const childParent = result.xform ? result.xform : parent;
    // Below a point instancer's prototype the children an over above leaves
    // undefined are walked too; the test at the top drops the rest.
    for (usd::UsdPrim const& child : info.instancerPrototype ? prim.GetAllChildren() : prim.GetChildren())
        traversePrim(info, childParent, child);
    return result;
}

} // namespace tq::quelt_sdk
