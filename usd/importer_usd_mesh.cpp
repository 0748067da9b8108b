// The mesh reader: one USD mesh prim becomes one "mesh" node. The phases
// run in a fixed order over values of the first one: topology and the
// counting pass, UV sets, normals, the buffers at their final sizes, the
// material bindings on the transform, the assembly, the node's inputs and
// the engine's optimisation, and the subdivision settings.

#include "usd/importer_usd.h"

#include "core/containers/tq_bufref.h"
#include "usd/importer_usd_bindings.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd_util.h"
#include "usd/mesh_assembly.h"
#include "usd/mesh_normals.h"
#include "usd/mesh_topology.h"
#include "usd/mesh_uv_sets.h"
#include "usd/scene_framing.h"
#include "usd/usd_api.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// A view the input copies from: the buffers go when the reader returns.
template <class T>
BufRef bufferOf(OutputBuffer<T> const& buffer, DataType type)
{
    BufRef ref;
    ref.ptr = buffer.size ? buffer.data.get() : nullptr;
    ref.type = type;
    ref.count = buffer.size;
    ref.stride = sizeof(T);
    ref.offset = 0;
    ref.takeOwnership = false;
    return ref;
}

template <class T>
void readIfValid(usd::UsdAttribute const& attr, T& value, usd::UsdTimeCode time)
{
    if (attr.IsValid())
        attr.Get(&value, time);
}

// Only an exact, readable "leftHanded" reverses the faces.
bool readRightHanded(usd::UsdGeomMesh const& mesh, usd::UsdTimeCode time)
{
    usd::UsdAttribute const attr = mesh.GetOrientationAttr();
    usd::TfToken orientation;
    return !(attr.IsValid() && attr.Get(&orientation, time) && orientation == "leftHanded");
}

// The box, the polygons, the first step's buffers and the channel names.
// A found node is written over the same way: empty normals and UVs clear
// what it held, and the channels are rebuilt.
void writeMeshInputs(Node node, MeshBuffers const& buffers, UvSets const& uvSets)
{
    MeshBounds const& b = buffers.bounds;
    node.createInput(String("bboxMin"), AttrType::Pos3).set(math::Pos3d{{b[0], b[1], b[2]}});
    node.createInput(String("bboxMax"), AttrType::Pos3).set(math::Pos3d{{b[3], b[4], b[5]}});
    Input step = node[String("steps")][0ull];
    node[String("polygons")] = bufferOf(buffers.polygons, DataType::Vec4u);
    step[String("points")] = bufferOf(buffers.points, DataType::Pos3f);
    step[String("normals")] = bufferOf(buffers.normals, DataType::Vec3f);
    step[String("uvs")] = bufferOf(buffers.uvs, DataType::Vec2f);
    String const channels("channels");
    node[channels].clearInputs();
    for (UvSet const& set : uvSets)
        node[channels].appendElement() = set.name;
}

// The faces holeIndices names are cut out: their pieces collapse onto one
// corner, so they cover nothing while every later face keeps its polygon
// numbers (the per-face material subsets count by them).
void collapseHoles(usd::VtArray<int> const& faceVertexCounts, usd::VtArray<int> const& holeIndices,
                   OutputBuffer<math::Vec4u>& polygons)
{
    if (holeIndices.empty())
        return;
    std::vector<std::uint64_t> firstPiece(faceVertexCounts.size() + 1, 0);
    for (std::size_t f = 0; f < faceVertexCounts.size(); ++f) {
        int const n = faceVertexCounts[f];
        firstPiece[f + 1] = firstPiece[f] + (n >= 3 ? static_cast<std::uint64_t>(n - 1) / 2 : 0);
    }
    for (int const hole : holeIndices) {
        if (hole < 0 || static_cast<std::size_t>(hole) >= faceVertexCounts.size())
            continue;
        auto const face = static_cast<std::size_t>(hole);
        for (std::uint64_t piece = firstPiece[face]; piece < firstPiece[face + 1] && piece < polygons.size; ++piece) {
            math::Vec4u& polygon = polygons[piece];
            polygon = math::Vec4u{{polygon[0], polygon[0], polygon[0], polygon[0]}};
        }
    }
}

// The box of the points the drawn polygons use: a hole's collapsed pieces
// and the origin count for nothing, so neither widens the mesh's box (and
// the default camera's framing with it). A mesh that draws nothing keeps
// the box at the origin.
void boundDrawnPolygons(MeshBuffers& buffers)
{
    constexpr double none = std::numeric_limits<double>::infinity();
    double lo[3] = {none, none, none};
    double hi[3] = {-none, -none, -none};
    for (std::uint64_t p = 0; p < buffers.polygons.size; ++p) {
        math::Vec4u const& polygon = buffers.polygons[p];
        if (polygon[0] == polygon[1] && polygon[1] == polygon[2])
            continue;
        for (int k = 0; k < 4; ++k) {
            if (polygon[k] >= buffers.points.size)
                continue;
            math::Pos3f const& point = buffers.points[polygon[k]];
            for (int axis = 0; axis < 3; ++axis) {
                double const x = static_cast<double>(point[axis]);
                lo[axis] = std::min(lo[axis], x);
                hi[axis] = std::max(hi[axis], x);
            }
        }
    }
    bool const drawn = lo[0] <= hi[0];
    for (int axis = 0; axis < 3; ++axis) {
        buffers.bounds[axis] = drawn ? lo[axis] : 0.0;
        buffers.bounds[axis + 3] = drawn ? hi[axis] : 0.0;
    }
}

// One USD subdivision token and the text the mesh's setting takes for it.
struct TokenText {
    char const* token;
    char const* text;
};

// A subdivision setting: the schema attribute, the child of the mesh's
// "subdivision" it goes to, and its table. A token outside the table takes
// the child's declared default, and a default is never written, so such a
// token changes nothing.
struct SubdivisionSetting {
    usd::UsdAttribute attribute;
    char const* child;
    std::vector<TokenText> table;
};

// The text a setting writes for a token: its table entry, else the child's
// declared default. false when the attribute gives no token.
bool settingText(SubdivisionSetting const& setting, Input child, usd::UsdTimeCode time, String& text)
{
    usd::TfToken token;
    if (!setting.attribute.IsValid() || !setting.attribute.Get(&token, time))
        return false;
    text = child.defaultVal<String>(String());
    for (TokenText const& entry : setting.table) {
        if (token == entry.token) {
            text = String(entry.text);
            break;
        }
    }
    return true;
}

// A custom level of the prim, matched by name in any case and namespace;
// -1 (none) when missing, unreadable as an int, or negative.
long long customLevel(usd::UsdPrim const& prim, char const* name, usd::UsdTimeCode time)
{
    int level = -1;
    usd::UsdAttribute const attribute = getMatchingAttr(prim, String(name));
    if (attribute.IsValid())
        attribute.Get(&level, time);
    return level;
}

void writeSubdivision(usd::UsdGeomMesh const& mesh, usd::UsdPrim const& prim, Input subdivision,
                      usd::UsdTimeCode time)
{
    SubdivisionSetting const settings[] = {
        {mesh.GetSubdivisionSchemeAttr(),
         "scheme",
         {{"catmullClark", "catmark"}, {"loop", "catmark"}, {"bilinear", "bilinear"}, {"none", "none"}}},
        {mesh.GetInterpolateBoundaryAttr(),
         "vtxBoundaryInterp",
         {{"none", "none"}, {"edgeOnly", "edgesOnly"}, {"edgeAndCorner", "edgesAndCorners"}}},
        {mesh.GetTriangleSubdivisionRuleAttr(), "triSubdiv", {{"catmullClark", "catmark"}, {"smooth", "smooth"}}},
        {mesh.GetFaceVaryingLinearInterpolationAttr(),
         "fvarLinearInterp",
         {{"none", "none"},
          {"cornersOnly", "cornersOnly"},
          {"cornersPlus1", "cornersPlus1"},
          {"cornersPlus2", "cornersPlus2"},
          {"boundaries", "boundaries"},
          {"all", "all"}}},
    };
    for (SubdivisionSetting const& setting : settings) {
        Input child = subdivision[String(setting.child)];
        String text;
        if (!settingText(setting, child, time, text))
            continue;
        // No subdivision at all: both levels 0, the scheme left as it is.
        if (&setting == &settings[0] && text == "none") {
            subdivision[String("level")] = 0ll;
            subdivision[String("iprLevel")] = 0ll;
            continue;
        }
        // A default is not written, so a found node keeps what it held.
        if (text != child.defaultVal<String>(String()))
            child = text;
    }
    // The prim's own levels come last and win over the scheme's 0.
    long long const level = customLevel(prim, "subdivisionLevel", time);
    long long const iprLevel = customLevel(prim, "subdivisionIprLevel", time);
    if (level >= 0)
        subdivision[String("level")] = level;
    if (iprLevel >= 0)
        subdivision[String("iprLevel")] = iprLevel;
}

// The nodes of the prim's scene text that dress the mesh: its subdivision
// override, the displacement driving it, its grass, and the render flags,
// which the mesh has no input for and go onto its transform node.
void attachTextNodes(ImporterUsd& importer, usd::UsdPrim const& prim, Node mesh, Node parent)
{
    ImporterUsd::ReadQsaInfo const text = importer.readQueltQsaNodes(
        prim, StringVector{String("subdivision"), String("displacementMap"), String("grass"), String("renderFlags")});
    if (text.subdivisionNode)
        mesh[String("subdivision")][String("override")] = text.subdivisionNode;
    if (text.displacementMapNode)
        mesh[String("displacement")] |= text.displacementMapNode.output(String("outDisplacement"));
    if (text.grassNode)
        mesh[String("grass")] = text.grassNode;
    if (text.renderFlagsNode && parent)
        parent[String("renderFlags")] = text.renderFlagsNode;
}

} // namespace

Node ImporterUsd::readMesh(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim,
                           String name, String displayName, String usdPath)
{
    Node result;
    bool const debug = logDebugEnv();
    if (debug)
        logCustomTs("read mesh %s (name: %s, usdpath: %s)", displayName.buf(), name.buf(), usdPath.buf());

    // Topology and orientation.
    usd::UsdGeomMesh const mesh(prim);
    usd::VtArray<usd::GfVec3f> points;
    usd::VtArray<int> faceVertexIndices;
    usd::VtArray<int> faceVertexCounts;
    readIfValid(mesh.GetPointsAttr(), points, timeCode);
    readIfValid(mesh.GetFaceVertexIndicesAttr(), faceVertexIndices, timeCode);
    readIfValid(mesh.GetFaceVertexCountsAttr(), faceVertexCounts, timeCode);
    // One stray vertex far out (a flipped exponent byte) would make the
    // mesh's box, and with it the framing, reach beyond every ray.
    for (usd::GfVec3f const& p : points) {
        if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::abs(p[0]) <= maxSceneCoordinate
            && std::abs(p[1]) <= maxSceneCoordinate && std::abs(p[2]) <= maxSceneCoordinate)
            continue;
        logError("USD: Mesh %s has a point at (%g, %g, %g), which is no usable coordinate; the mesh is left out.",
                 usdPath.buf(), static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]));
        return result;
    }
    std::string reason;
    if (!usd::UsdGeomMesh::ValidateTopology(faceVertexIndices, faceVertexCounts, points.size(), &reason)) {
        if (reason.empty())
            reason = "(reason unknown)";
        logError("USD: UsdGeomMesh::ValidateTopology failed: %s", reason.c_str());
        return result;
    }
    bool const rightHanded = readRightHanded(mesh, timeCode);
    MeshSplitCounts const split = countMeshSplit(faceVertexIndices, faceVertexCounts, rightHanded);
    // The polygon records and offsets are 32-bit: a larger mesh is refused
    // whole rather than cut short.
    if (!split.fits()) {
        logError("USD: Mesh %s is too large to import (%llu corners).", usdPath.buf(),
                 static_cast<unsigned long long>(split.cornerCount));
        return result;
    }
    auto const faceVertexTotal = static_cast<std::uint32_t>(split.faceVertexTotal);
    auto const usedPoints = static_cast<std::uint32_t>(split.usedPoints);

    // UV sets and normals.
    usd::UsdGeomPrimvarsAPI const primvars(mesh);
    UvSets const uvSets = readUvSets(primvars, usedPoints, faceVertexTotal, timeCode);
    MeshNormals const normals = readMeshNormals(mesh, primvars, usedPoints, faceVertexTotal, timeCode);
    if (debug)
        logCustomTs("%s | verts: %llu | verts used: %llu | normals: %llu | interp: %s | usage: %s",
                    rightHanded ? "rh" : "lh", static_cast<unsigned long long>(faceVertexTotal),
                    static_cast<unsigned long long>(usedPoints), static_cast<unsigned long long>(normals.values.size()),
                    normals.interpolation.GetText(), usageText(normals.usage));
    reportTooFewPoints(usdPath, usedPoints, points.size());

    MeshBuffers buffers = allocateMeshBuffers(split, normals.used(), uvSets.size());

    if (parent) {
        // The walk bound the same material on parent already when the mesh
        // inherits it; only a different one changes parent here.
        usd::UsdShadeMaterialBindingAPI const binding(prim);
        bindMeshMaterial(*this, binding, parent, info);
        assignSubsetMaterials(*this, binding, parent, info.material, displayName, usdPath);
    }

    if (debug)
        logCustomTs("up axis: %s", upAxis.buf());
    assembleMesh(MeshAssemblyInput{faceVertexIndices, faceVertexCounts, points, rightHanded, normals, uvSets},
                 buffers);
    usd::VtArray<int> holeIndices;
    readIfValid(mesh.GetHoleIndicesAttr(), holeIndices, timeCode);
    collapseHoles(faceVertexCounts, holeIndices, buffers.polygons);
    boundDrawnPolygons(buffers);

    // The node and its inputs.
    if (split.polygonCount == 0 || split.cornerCount == 0) {
        if (debug)
            logCustomTs(split.polygonCount == 0 ? "Skipping mesh %s because it has 0 polygons."
                                                : "Skipping mesh %s because it has 0 points.",
                        usdPath.buf());
        return result;
    }
    result = findOrCreateNode(found, String("mesh"), name, displayName);
    writeMeshInputs(result, buffers, uvSets);
    if (engineOptimizeMesh && !engineOptimizeMesh(result.get()))
        logError("USD: Failed to optimize mesh %s", usdPath.buf());

    writeSubdivision(mesh, prim, result[String("subdivision")], timeCode);
    attachTextNodes(*this, prim, result, parent);
    return result;
}

} // namespace tq::quelt_sdk
