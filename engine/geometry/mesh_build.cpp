// Building a mesh from its node on every scene update: read the settings,
// compare them with the previous update's and do only the work the changes
// require — proxy or grid, subdivision, displacement, smoothing — ending with
// the local box. The node's buffers are viewed, never copied, until a step
// produces data of its own.

#include "engine/geometry/mesh.h"
#include "engine/geometry/mesh_subdivision.h"

#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cmath>

namespace tq::quelt {

namespace {

bool isNamed(String const& value, char const* name)
{
    return value.compareNoCase(String(name)) == 0;
}

// A null object or a missing name gives a null input, so a mesh without steps reads as one without
// points, normals, UVs or tangents.
quelt_sdk::Input member(quelt_sdk::Input const& object, char const* name)
{
    return !object.isNull() && object.hasInput(String(name)) ? object.input(String(name)) : quelt_sdk::Input();
}

// A null input gives an empty buffer reference, which view() later turns into an empty array.
template <class E>
BufRef typedBuffer(quelt_sdk::Input const& input)
{
    if (input.isNull())
        return BufRef();
    return input.asBufferT<E>();
}

// A read-only view of a buffer recorded in the state; packed arrays only.
template <class T>
void view(Vector<T, true>& out, BufRef const& buffer)
{
    // Freed before the checks, so a buffer that is refused leaves an empty array and not the view
    // of an earlier update.
    out.free();
    // A stride of 0 counts as packed. Three-float points laid out 16 bytes apart are refused,
    // since borrowing them as a plain array would read the padding as coordinates.
    if (buffer.ptr == nullptr || buffer.count == 0 || (buffer.stride != 0 && buffer.stride != sizeof(T)))
        return;
    // The offset is in bytes, so it is added before the cast to the element type.
    auto* const first = reinterpret_cast<T*>(static_cast<unsigned char*>(buffer.ptr) + buffer.offset);
    out.borrow(first, buffer.count);
}

// Mixes one more hash into the running one. The running value is shifted into the sum, so the
// order of the calls matters and has to stay the same between updates.
std::uint64_t fold(std::uint64_t h, std::uint64_t value) noexcept
{
    return h ^ (value + 0x9e3779b9ull + (h << 6) + (h >> 2));
}

// The returned characters belong to keep, which must outlive their use in the log call.
char const* nameOf(quelt_sdk::Node const& node, String& keep)
{
    keep = node.name();
    return keep.buf();
}

} // namespace

// Points the arrays back at the node's own data, dropping whatever subdivision or displacement had
// put there. It therefore also serves as the way back when one of those steps fails. It reads the
// buffers recorded in the state, so these must be filled first.
void Mesh::rebuildFromNode()
{
    view(polygons, state.polygonsBuffer);
    view(points, state.pointsBuffer);
    view(normals, state.normalsBuffer);
    view(uvs, state.uvsBuffer);
    view(tangents, state.tangentsBuffer);
    // Whole channels only: 8 points with 16 UVs give 2 channels, with 20 still 2, and with 4 none.
    // A mesh without points gets 0 and avoids the division.
    state.uvChannels = points.size != 0 ? uvs.size / points.size : 0;
    // With level 0 the per-polygon material list is left as it is, because the faces are the
    // node's polygons again.
    state.appliedSubdivLevel = 0;
    // The node's data come from files: data that do not fit the points are
    // treated as absent rather than read past their end.
    if (normals.size != points.size)
        normals.free();
    // Tangents are counted per point and per channel: 8 points with 2 channels need at least 16.
    // Without UV channels they are dropped.
    if (tangents.size < points.size * state.uvChannels || state.uvChannels == 0)
        tangents.free();
}

// Returns false for a node that is neither a mesh nor a grid. A mesh refused for its indices
// returns true with valid still false, so callers must look at valid to know whether there is
// geometry.
bool Mesh::createOrUpdate(quelt_sdk::Path path, bool interactive)
{
    quelt_sdk::Node leaf = path.leaf();
    bool const grid = !leaf.isNull() && leaf.isTypeOf(String("gridSurface"));
    if (leaf.isNull() || !(grid || leaf.isTypeOf(String("mesh")))) {
        valid = false;
        return false;
    }
    node = leaf;
    valid = false;
    ipr = interactive;
    embreeDirty = true;
    // Until the next hand-over to the ray tracer the hits compute them.
    polygonNormals.free();
    flatFrames.free();
    // Taken before any field of the state is written, because the comparisons below need the old
    // values. A node rejected above leaves the state untouched.
    previousState = state;

    steps = leaf.findInput(String("steps"));
    quelt_sdk::Input const first = !steps.isNull() && steps.inputCount() > 0 ? steps.input(0ull) : quelt_sdk::Input();
    quelt_sdk::Input const polygonsIn = leaf.findInput(String("polygons"));
    quelt_sdk::Input const pointsIn = member(first, "points");
    quelt_sdk::Input const normalsIn = member(first, "normals");
    quelt_sdk::Input const uvsIn = member(first, "uvs");
    quelt_sdk::Input const tangentsIn = member(first, "tangents");
    state.polygonsBuffer = typedBuffer<math::Vec4u>(polygonsIn);
    state.pointsBuffer = typedBuffer<math::Pos3f>(pointsIn);
    state.normalsBuffer = typedBuffer<math::Vec3f>(normalsIn);
    state.uvsBuffer = typedBuffer<math::Vec2f>(uvsIn);
    state.tangentsBuffer = typedBuffer<math::Vec4f>(tangentsIn);

    std::uint64_t h = 0;
    for (quelt_sdk::Input const* in : {&polygonsIn, &pointsIn, &normalsIn, &uvsIn, &tangentsIn})
        h = fold(h, in->hash());
    state.geometryHash = h;

    // Subdivision settings: an override node wins over the mesh's own.
    quelt_sdk::Input const subdivisionObject = leaf.findInput(String("subdivision"));
    quelt_sdk::Input resolved = leaf.findInput(String("__resolvedSubdivision__"));
    if (resolved.isNull() || !resolved.isNode())
        resolved = leaf.createInput(String("__resolvedSubdivision__"), quelt_sdk::AttrType::Node);
    if (!resolved.isNull()) {
        // An override of another node type is treated as none, and the mesh's own settings apply.
        // Removing an override also ends up here as a null node, which clears the stored one.
        quelt_sdk::Node override = member(subdivisionObject, "override").asNode();
        if (!override.isNull() && !override.isTypeOf(String("subdivision")))
            override = quelt_sdk::Node();
        // Written only when it changes: a write marks the node edited, and
        // the next pass would then take the mesh for changed.
        if (resolved.asNode() != override)
            resolved.setNode(override);
    }
    // Stays null when the attribute could not be created, so that case falls back to the mesh's
    // own settings too.
    quelt_sdk::Node const overrideNode = resolved.isNull() ? quelt_sdk::Node() : resolved.asNode();
    if (!overrideNode.isNull()) {
        state.subdivision = resolved;
        state.subdivisionHash = overrideNode.hash(StringVector());
    } else {
        state.subdivision = subdivisionObject;
        state.subdivisionHash = subdivisionObject.hash();
    }
    state.subdivLevel =
        state.subdivision.isNull() ? 0u : static_cast<std::uint64_t>(GetSubdLevel(state.subdivision, ipr));
    state.subdivide = state.subdivLevel != 0;
    quelt_sdk::Input const maxMemory = subdivisionAttribute(state.subdivision, "maxMemory");
    state.maxMemory = maxMemory.isNull() ? 128u : maxMemory.asUInt();

    quelt_sdk::Node const settings = leaf.scene(false).settings(true);
    state.displacement = leaf.findInput(String("displacement"));
    state.displacementHash = state.displacement.hash();
    // Displacement needs a connected input, and the scene's settings can switch it off for every
    // mesh at once.
    state.displace = !state.displacement.isNull() && state.displacement.connected() &&
                     !isNamed(settings.findInput(String("displacement")).asString(), "disabled");

    // A node without this input counts as smooth.
    state.smoothTerminator = isNamed(leaf.findInput(String("terminator")).asString(), "smooth") ||
                             leaf.findInput(String("terminator")).isNull();
    state.flipU = leaf.findInput(String("flipU")).asBool();
    state.flipV = leaf.findInput(String("flipV")).asBool();
    state.flipNormals = leaf.findInput(String("flipNormals")).asBool();
    quelt_sdk::Input const renderAs = leaf.findInput(String("renderAs"));
    state.renderAs = renderAs.isNull() ? String("mesh") : renderAs.asString();
    quelt_sdk::Input const rounding = leaf.findInput(String("rounding"));
    state.rounding = rounding.isNull() ? String("relative") : rounding.asString();
    state.radius = leaf.findInput(String("radius")).asReal();
    quelt_sdk::Input const boxFrame = leaf.findInput(String("boxFrame"));
    state.boxFrame = boxFrame.isNull() ? math::Mat4d::identity : boxFrame.asMat4();
    math::Vec3d const boxSize = leaf.findInput(String("boxSize")).asVec3();
    state.boxSize = double3{boxSize[0], boxSize[1], boxSize[2]};

    String const normalsMode = leaf.findInput(String("normals")).asString();
    state.flatNormals = isNamed(normalsMode, "flat") ? 1u : 0u;
    state.recomputeNormals = isNamed(normalsMode, "recompute");
    if (state.recomputeNormals) {
        quelt_sdk::Input const angleIn = leaf.findInput(String("smoothAngle"));
        auto angle = static_cast<float>((angleIn.isNull() ? 40.0 : angleIn.asReal()) * 3.14159265358979323846 / 180.0);
        // Angles below about 0.00006 degrees, negative ones included, become 0 and turn the mesh
        // flat.
        if (angle < 1e-6f) {
            angle = 0.f;
            state.flatNormals = 1;
        } else {
            // A small margin on top of the limit: the default 40 degrees are 0.6981317 radians and
            // become 0.6982317.
            angle += 0.0001f;
        }
        state.smoothAngle = angle;
    } else {
        // Corresponds to the 40 degree default above, margin included, for meshes that need
        // smoothing without asking for recomputed normals.
        state.smoothAngle = 0.6981317f + 0.0001f;
    }

    // The change flags are read only after this call, so settings have to be in the state before
    // it.
    state.updateDirtyState(previousState);
    bool const redoSubdivision = state.subdivide && state.displacementChanged;
    bool const redoDisplacement = state.displace && state.displacementChanged;
    bool const previousRedoSubdivision = previousState.subdivide && previousState.displacementChanged;
    bool const previousRedoDisplacement = previousState.displace && previousState.displacementChanged;
    // Exact float comparison is enough here, since an unchanged setting goes through the same
    // arithmetic and gives the same value.
    bool const normalsSettingsChanged = state.smoothAngle != previousState.smoothAngle ||
                                        state.flatNormals != previousState.flatNormals ||
                                        state.recomputeNormals != previousState.recomputeNormals;

    String name;
    if (grid) {
        // The arrays will no longer hold the plain mesh, so a later update as a mesh must rebuild
        // them even if its geometry is unchanged.
        plainCurrent = false;
        return createOrUpdateAsGrid();
    }

    // Indices come from files: one at or past the point count would make
    // every later step read outside the points.
    if (state.geometryChanged || !indicesChecked) {
        // Local views, so the mesh's own arrays are not touched before the indices are accepted.
        Vector<uint4, true> given;
        view(given, state.polygonsBuffer);
        Vector<float3, true> givenPoints;
        view(givenPoints, state.pointsBuffer);
        // A points buffer that is absent or not packed counts as 0 points, and then the first
        // polygon is already refused.
        std::uint64_t const count = givenPoints.size;
        indicesRefused = false;
        for (uint4 const& p : given) {
            if (p.x >= count || p.y >= count || p.z >= count || p.w >= count) {
                indicesRefused = true;
                break;
            }
        }
        // The verdict is kept while the geometry stays the same, so a refused mesh is neither
        // scanned nor reported again on each update.
        indicesChecked = true;
        if (indicesRefused)
            logWarning("Mesh '%s' has a polygon index past its %llu points; it is not rendered.", nameOf(leaf, name),
                       static_cast<unsigned long long>(count));
    }
    // Tested outside the check above, so that a remembered refusal also stops the updates that
    // skip the scan.
    if (indicesRefused) {
        plainCurrent = false;
        polygons.free();
        triangles.free();
        return true;
    }

    if (!state.renderAsMesh()) {
        rebuildFromNode();
        fitProxyFrame();
    }
    applyType();
    // The proxy supplies the shape handed to the ray tracer, so the mesh's own normals and box are
    // not worked out here.
    if (proxy) {
        plainCurrent = false;
        valid = true;
        return true;
    }

    if (!state.subdivide && !state.displace) {
        logDevInfo("      no subd or displacement");
        // plainCurrent says that the arrays already hold the finished plain mesh. The grid,
        // refused, proxy and subdivision paths clear it, so switching subdivision off rebuilds
        // even when the node's data did not change.
        if (!plainCurrent || state.geometryChanged || state.renderAsChanged || normalsSettingsChanged) {
            rebuildFromNode();
            // Normals are also empty when their count did not match the points and
            // rebuildFromNode() dropped them.
            if (state.recomputeNormals || normals.size == 0) {
                if (!updateSmoothNormals(state.smoothAngle))
                    logWarning("Insufficient memory to smooth normals for mesh '%s'.", nameOf(leaf, name));
            }
            updateBoundingBox();
            plainCurrent = true;
        }
        valid = true;
        return true;
    }

    logDevInfo("      redoing subd or displacement");
    plainCurrent = false;
    if (state.geometryChanged || state.subdivisionChanged || state.displacementChanged || state.renderAsChanged)
        rebuildFromNode();
    bool normalsDone = false;
    bool displacementAllowed = true;
    // Displacement moves the points afterwards, so the first argument tells subdivision whether
    // its points are the final ones.
    if (redoSubdivision && !subdivide(!state.displace, normalsDone)) {
        normalsDone = false;
        rebuildFromNode();
        // A refusal that memory has no part in is told as what it is, and
        // the plain mesh may still be displaced.
        if (state.uvChannels > kMaxSubdivisionChannels) {
            logWarning("Mesh '%s' has %llu UV channels, more than the %llu subdivision carries; it is not subdivided.",
                       nameOf(leaf, name), static_cast<unsigned long long>(state.uvChannels),
                       static_cast<unsigned long long>(kMaxSubdivisionChannels));
        } else if (polygons.size != 0) {
            logWarning("Insufficient memory to subdivide mesh '%s'.", nameOf(leaf, name));
            // After running out of memory here, displacement is not tried either, and the mesh
            // renders plain.
            displacementAllowed = false;
        }
    }
    if (displacementAllowed && redoDisplacement && !displace(path, normalsDone)) {
        normalsDone = false;
        // This drops a successful subdivision as well: the mesh goes back to the node's own
        // polygons, not to the refined ones. displace() also reports failure when only its
        // smoothing at the end fails, and the moved points are then discarded too.
        rebuildFromNode();
        logWarning("Insufficient memory to displace mesh '%s'.", nameOf(leaf, name));
    }
    if (!normalsDone && state.flatNormals != 1) {
        // The previous update's flags count as well, so the normals are made once more on the
        // update that follows a redo.
        bool const again = redoSubdivision || previousRedoSubdivision || redoDisplacement || previousRedoDisplacement ||
                           state.smoothAngle != previousState.smoothAngle ||
                           state.flatNormals != previousState.flatNormals;
        if (again && !updateSmoothNormals(state.smoothAngle))
            logWarning("Insufficient memory to smooth normals for mesh '%s'.", nameOf(leaf, name));
    }
    // Comes last so that the box encloses the displaced points. The box displace() computes at its
    // start covers the points before they move.
    updateBoundingBox();
    valid = true;
    return true;
}

} // namespace tq::quelt
