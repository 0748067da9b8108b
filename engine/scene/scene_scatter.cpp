// The scatter pass: every "scatter" node on a visible path gets one placement
// matrix per copy of its children, written into its own "instances", so that
// the path update then renders it as an ordinary instancer. Surfaces are made
// on the calling thread; workers claim whole scatter nodes and each writes
// only the node it claimed, so lists come out the same whatever the split.

#include "engine/base/evaluate_context.h"
#include "engine/scene/scene.h"
#include "engine/threads/thread_pool.h"
#include "engine/util/math_constants.h"

#include "core/math/tq_math_mat.h"
#include "core/math/tq_random.h"
#include "core/system/tq_logprogress.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace tq::quelt {

namespace {

// Below 1e-5 a component is taken as 1e-4, so that nothing collapses to a
// degenerate scale, rotation or survival chance.
float tiny(float v)
{
    // The test is on the magnitude, but the replacement is positive: 0 and -0.000002 both become
    // 0.0001, while -0.5 is returned unchanged.
    return std::fabs(v) < 1e-5f ? 1e-4f : v;
}

float3 tiny(float3 v)
{
    return float3{tiny(v.x), tiny(v.y), tiny(v.z)};
}

float3 toFloat3(math::Vec3d const& v)
{
    return float3{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Gives a null input both for a null object and for a missing member, so the caller needs a single
// isNull test.
quelt_sdk::Input member(quelt_sdk::Input const& object, char const* name)
{
    return !object.isNull() && object.hasInput(String(name)) ? object.input(String(name)) : quelt_sdk::Input();
}

// Row-major 4x4 with the translation in the fourth row: points are row
// vectors, so A·B applies A first.
struct M4 {
    float m[4][4];
};

// With row vectors the translations add up in the fourth row: a moving by (1, 0, 0) times b moving
// by (0, 5, 0) moves by (1, 5, 0). If b also rotates or scales, the translation of a goes through
// that too.
M4 mul(M4 const& a, M4 const& b)
{
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

// The inputs of a scatter node as constants; connected ones are evaluated
// again per point.
struct Settings {
    // These two are not read here. They go to the mesh as inputs, which makes the points from
    // them.
    quelt_sdk::Input density, maxInstances;
    // Indexed by the enum below, in the order of inputNames.
    quelt_sdk::Input inputs[7];
    float densityMultiplier = 1.f;
    // The six vector inputs without the density multiplier, so input i is at values[i - 1]; the
    // angle is values[0] and the scale values[3].
    float3 values[6];
    int orientation = 0; // 0 normal, 1 vertical local, 2 vertical world
};

// The order must match inputNames, and inDensityMultiplier must stay 0: the loops over the vector
// inputs start at 1 and subtract 1 to index the values.
enum { inDensityMultiplier, inAngle, inAngleMultiplier, inAngleVariation, inScale, inScaleMultiplier,
       inScaleVariation };
char const* const inputNames[7] = {"densityMultiplier", "angle",           "angleMultiplier", "angleVariation",
                                   "scale",             "scaleMultiplier", "scaleVariation"};

Settings readSettings(quelt_sdk::Node const& node)
{
    Settings s;
    s.density = node.findInput(String("density"));
    s.maxInstances = node.findInput(String("maxInstances"));
    for (int i = 0; i < 7; ++i)
        s.inputs[i] = node.findInput(String(inputNames[i]));
    // The constant multiplier is clamped to [0, 1] because it is compared with a random number as
    // a survival chance: 1.7 counts as 1 and -0.2 as 0.
    double dm = s.inputs[inDensityMultiplier].asReal(true, nullptr);
    dm = dm > 1.0 ? 1.0 : dm;
    dm = dm < 0.0 ? 0.0 : dm;
    s.densityMultiplier = static_cast<float>(dm);
    for (int i = 1; i < 7; ++i)
        s.values[i - 1] = toFloat3(s.inputs[i].asVec3(true, nullptr));
    // The comparison ignores case, and a string that is neither of the two vertical names selects
    // the normal orientation.
    String const o = node.findInput(String("orientation")).asString(true, nullptr);
    s.orientation = o.compareNoCase(String("verticalLocal")) == 0   ? 1
                    : o.compareNoCase(String("verticalWorld")) == 0 ? 2
                                                                    : 0;
    return s;
}

// The rotation part of the path transform, for copies that stay upright in
// the world; the identity when an axis is scaled to nothing.
void rotationPart(M4 const& p, float rn[3][3])
{
    float s[3];
    for (int i = 0; i < 3; ++i) {
        float const* row = p.m[i];
        float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        if (row[0] * row[1] * row[2] * row[3] < 0.f)
            len = -len;
        // Rows are the images of the axes, so a row's length is the scale along that axis; for an
        // affine matrix the last element is 1 and leaves it as it is.
        s[i] = len * p.m[3][3];
    }
    // One collapsed axis makes the whole result the identity, not just its row, which also avoids
    // a division by nearly zero below.
    bool const degenerate = std::fabs(s[0]) < 1e-5f || std::fabs(s[1]) < 1e-5f || std::fabs(s[2]) < 1e-5f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rn[i][j] = degenerate ? (i == j ? 1.f : 0.f) : p.m[i][j] / s[i];
}

// Inverts by cofactors: the transposed cofactor matrix divided by the determinant. Transposing
// shows in c01, computed from the first row but stored in the second.
void inverse3(float const a[3][3], float out[3][3])
{
    float const c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float const c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    float const c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    float const det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // The factor is capped at the value the threshold itself would give, 1 / 0.00001 = 100000, so
    // a singular matrix yields finite numbers rather than a division by zero. The sign of such a
    // small determinant is dropped.
    float const inv = std::fabs(det) < 1e-5f ? 100000.f : 1.f / det;
    out[0][0] = c00 * inv;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    out[1][0] = c01 * inv;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    out[2][0] = c02 * inv;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
}

// The fixed random sequences of a path: three PCG32 streams, one number of
// each per point, all drawn before any point is placed.
void drawRandoms(std::vector<float>& r, std::uint64_t n)
{
    // The states are set to constants on every call, so each path starts the same sequences and a
    // repeated render draws the same numbers.
    PcgRng g[3];
    std::uint64_t const states[3] = {0xa1a78eff64b63899ull, 0xf9f9832cb14bb7c8ull, 0x3769e1c24c9fbe5aull};
    std::uint64_t const increments[3] = {0x10a5b9d5ull, 0x10a5b9d7ull, 0x10a5b9d1ull};
    for (int i = 0; i < 3; ++i) {
        g[i].state = states[i];
        g[i].increment = increments[i];
    }
    r.resize(3 * n);
    // Point j owns r[3j] to r[3j + 2]: the first drives its scale, the second its survival, the
    // third its angle. All three are drawn even for a point that is later dropped, so dropping one
    // never shifts the numbers of the others.
    for (std::uint64_t j = 0; j < n; ++j)
        for (int i = 0; i < 3; ++i)
            r[3 * j + static_cast<std::uint64_t>(i)] = g[i].uniformFloat();
}

// The copies one path of a mesh adds to a scatter node's list.
// `pd` is the path's transform, read on the calling thread: a path caches
// its steps on first use, so workers must not be the first to ask. Contexts
// are made under `makeLock` for the same reason.
void scatterPath(quelt_sdk::Path const& path, math::Mat4d const& pd, Mesh const& mesh, Settings const& s,
                 std::mutex& makeLock, std::vector<math::Mat4f>& out)
{
    M4 p{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            p.m[i][j] = static_cast<float>(pd.m[4 * i + j]);

    Vector<float3, true> points;
    Vector<TangentFrame, true> frames;
    Vector<float2, true> uvs;
    // The mesh chooses the points in its own space; the path transform is applied only at the end
    // of this function.
    mesh.scatterInstances(points, frames, uvs, s.density, s.maxInstances);
    std::uint64_t const n = points.size;
    // The arrays are indexed by point below without further checks, with sixteen uv pairs to a
    // point, so sizes that disagree end the path with no copies.
    if (n == 0 || frames.size != n || uvs.size != 16 * n)
        return;

    EvaluateContext contexts[7];
    bool connected[7];
    // Only connected inputs get a context; the others keep the constant from readSettings for
    // every point. The contexts belong to this call, so the lock is needed for making them and not
    // for the per-point evaluation.
    for (int i = 0; i < 7; ++i) {
        connected[i] = !s.inputs[i].isNull() && s.inputs[i].connected();
        if (connected[i]) {
            std::lock_guard<std::mutex> lock(makeLock);
            contexts[i] = EvaluateContext::make(path, s.inputs[i], nullptr, true);
        }
    }
    std::vector<float> r;
    drawRandoms(r, n);

    // The identity serves the local vertical orientation: copies stand upright in the mesh's space
    // and tilt along with its path.
    float basis[3][3] = {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    // The path transform is multiplied in last, so starting from its inverse rotation makes the
    // two cancel. If the path turns by 30 degrees, the basis turns by -30 and the copy ends up
    // upright; with a uniform path scale only that scale remains.
    if (s.orientation == 2) {
        float rn[3][3];
        rotationPart(p, rn);
        inverse3(rn, basis);
    }

    // Every slot starts as all zeros, and a point skipped by a continue below leaves it so; the
    // final loop recognises dropped points by that.
    std::vector<M4> slots(n, M4{});
    for (std::uint64_t j = 0; j < n; ++j) {
        float3 const pos = points[j];
        float2 const* u = &uvs[16 * j];
        float dm = s.densityMultiplier;
        float3 v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = s.values[i];
        // An evaluated multiplier replaces the constant for this point, so the density can vary
        // over the surface.
        if (connected[inDensityMultiplier])
            dm = contexts[inDensityMultiplier].dup(u, pos).asFloat01();
        for (int i = 1; i < 7; ++i)
            if (connected[i])
                v[i - 1] = contexts[i].dup(u, pos).asFloat3();

        float const r0 = r[3 * j], r1 = r[3 * j + 1], r2 = r[3 * j + 2];
        // The random number must lie below the multiplier, so 0.3 keeps about three points in ten.
        // A multiplier of 0 is raised to 0.0001 and still lets a rare point through. Written as a
        // negation, the test also drops the point when the multiplier is NaN.
        if (!(r1 < tiny(dm)))
            continue;
        float3 const S = tiny(v[inScale - 1]);
        float3 const K = tiny(v[inScaleMultiplier - 1]);
        float3 const Hv = tiny(v[inScaleVariation - 1]);
        // Half the variation goes to either side, so the variation input is the full width of the
        // range around the scale.
        float3 const H{Hv.x * 0.5f, Hv.y * 0.5f, Hv.z * 0.5f};
        // Blends linearly from S - H to S + H, then multiplies. Scale 1, variation 0.5, multiplier
        // 2 and r0 = 0.25 give (0.25 * 1.25 + 0.75 * 0.75) * 2 = 1.75. All axes share r0, so equal
        // inputs on the three axes keep a copy's proportions.
        float const sc[3] = {(r0 * (S.x + H.x) + (1.f - r0) * (S.x - H.x)) * K.x,
                             (r0 * (S.y + H.y) + (1.f - r0) * (S.y - H.y)) * K.y,
                             (r0 * (S.z + H.z) + (1.f - r0) * (S.z - H.z)) * K.z};
        // Only a copy that vanishes on all three axes is dropped; one flattened on a single axis
        // is kept.
        if (sc[0] == 0.f && sc[1] == 0.f && sc[2] == 0.f)
            continue;
        float3 const G = tiny(v[inAngle - 1]);
        float3 const Vv = tiny(v[inAngleVariation - 1]);
        float3 const W = tiny(v[inAngleMultiplier - 1]);
        // An angle input of 0.5 is the neutral position: it becomes 0 here, and smaller and larger
        // values turn in opposite directions.
        float const g[3] = {G.x - 0.5f, G.y - 0.5f, G.z - 0.5f};
        float const hv[3] = {Vv.x * 0.5f, Vv.y * 0.5f, Vv.z * 0.5f};
        float const w[3] = {W.x, W.y, W.z};
        float theta[3];
        // Same blend as for the scale, with r2. Angle 0.75, variation 0.4, multiplier 1 and r2 =
        // 0.75 give 0.75 * 0.45 + 0.25 * 0.05 = 0.35, so 0.35 times pi.
        for (int c = 0; c < 3; ++c)
            theta[c] = (piF * w[c]) * (r2 * (g[c] + hv[c]) + (1.f - r2) * (g[c] - hv[c]));
        math::Mat3f const rot = math::Mat3f::makeRotation(theta[0], theta[1], theta[2], "xyz");

        float f[3][3];
        if (s.orientation == 0) {
            TangentFrame const& fr = frames[j];
            // As rows, these send the copy's x axis to the tangent, y to the bitangent and z to
            // the normal.
            float3 const rows[3] = {fr.tangent, fr.bitangent, fr.normal};
            for (int i = 0; i < 3; ++i) {
                f[i][0] = rows[i].x;
                f[i][1] = rows[i].y;
                f[i][2] = rows[i].z;
            }
        } else {
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    f[i][k] = basis[i][k];
        }
        M4& slot = slots[j];
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) {
                // This is the product of the rotation and the frame. Scaling row i by sc[i] puts
                // the scale in front, so a copy is scaled along its own axes, then rotated, then
                // set into the frame.
                float const rf = rot.m[3 * i + 0] * f[0][k] + rot.m[3 * i + 1] * f[1][k] + rot.m[3 * i + 2] * f[2][k];
                slot.m[i][k] = rf * sc[i];
            }
            slot.m[i][3] = 0.f;
        }
        slot.m[3][0] = pos.x;
        slot.m[3][1] = pos.y;
        slot.m[3][2] = pos.z;
        // This 1 also marks the slot as used: no placed copy can be taken for an empty slot below,
        // however small its scale.
        slot.m[3][3] = 1.f;
    }

    // The list already holds the copies of earlier paths and meshes of the same scatter node; this
    // path's are appended in point order.
    out.reserve(out.size() + n);
    for (M4 const& slot : slots) {
        bool any = false;
        for (int i = 0; i < 4 && !any; ++i)
            for (int k = 0; k < 4 && !any; ++k)
                any = std::fabs(slot.m[i][k]) >= 1e-5f;
        if (!any)
            continue;
        // The slot comes first, so the copy is placed on the mesh before the path carries both
        // into the world.
        M4 const placed = mul(slot, p);
        math::Mat4f m;
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                m.m[4 * i + k] = placed.m[i][k];
        out.push_back(m);
    }
}

// State shared by the workers of one pass. The maps are filled before the workers start and are
// only looked up by them; what changes is the claim counter, the progress under its lock, and the
// path caches guarded by makeLock. The pointers refer to locals of updateSdkScatterNodes, so no
// worker may outlive that call.
struct ScatterJob {
    quelt_sdk::NodeVector const* scatterNodes = nullptr;
    ds::HashMap<quelt_sdk::Node, quelt_sdk::NodeVector>* surfacesByScatter = nullptr;
    ds::HashMap<quelt_sdk::Node, quelt_sdk::PathVector>* pathsByMesh = nullptr;
    ds::HashMap<quelt_sdk::Node, Mesh*>* meshByNode = nullptr;
    ds::HashMap<quelt_sdk::Node, std::vector<math::Mat4d>>* transformsByMesh = nullptr;
    LogProgress* progress = nullptr;
    std::mutex progressLock;
    std::mutex makeLock;
    std::atomic<std::uint32_t> next{0};
    std::uint32_t count = 0;

    // Collects the copies over all meshes and all their paths in one list, then hands it over
    // once. A node without an entry in the surface map returns early and keeps the instances it
    // had.
    void processNode(quelt_sdk::Node node)
    {
        if (surfacesByScatter->findNode(node) == nullptr)
            return;
        quelt_sdk::NodeVector const& meshes = surfacesByScatter->at(node);
        std::vector<math::Mat4f> list;
        std::uint64_t processed = 0;
        for (quelt_sdk::Node const& mesh : meshes) {
            // An entry is missing when the mesh has no path to a mesh leaf or its surface could
            // not be made; the node's other meshes still contribute.
            if (pathsByMesh->findNode(mesh) == nullptr || meshByNode->findNode(mesh) == nullptr)
                continue;
            Mesh const* engineMesh = meshByNode->at(mesh);
            quelt_sdk::PathVector const& paths = pathsByMesh->at(mesh);
            std::vector<math::Mat4d> const& transforms = transformsByMesh->at(mesh);
            // Paths and transforms are matched by index, so their counts must agree.
            if (engineMesh == nullptr || paths.size() == 0 || transforms.size() != paths.size())
                continue;
            Settings const settings = readSettings(node);
            for (std::uint64_t i = 0; i < paths.size(); ++i)
                scatterPath(paths[i], transforms[i], *engineMesh, settings, makeLock, list);
            ++processed;
        }
        quelt_sdk::Input const steps = node.findInput(String("steps"));
        // Only the first step receives the matrices. Without steps, or without an "instances"
        // member there, the list is discarded.
        quelt_sdk::Input instances =
            !steps.isNull() && steps.inputCount() > 0 ? member(steps.input(0ull), "instances") : quelt_sdk::Input();
        if (instances.isNull())
            return;
        BufRef buffer;
        // If no mesh was usable, a default buffer is set. If a mesh was processed but every point
        // was dropped, the buffer is still typed as matrices, with count 0 and a null pointer.
        if (processed != 0) {
            buffer.type = DataType::Mat4f;
            buffer.count = list.size();
            buffer.stride = sizeof(math::Mat4f);
            buffer.ptr = list.empty() ? nullptr : list.data();
        }
        instances.setBuffer(buffer);
    }

    void run()
    {
        for (;;) {
            // The atomic increment gives each index to exactly one worker, which is what lets
            // processNode write its node without a lock. Workers leave once the counter has passed
            // the count.
            std::uint32_t const index = next.fetch_add(1);
            if (index >= count)
                return;
            {
                std::lock_guard<std::mutex> lock(progressLock);
                progress->step(index);
            }
            processNode((*scatterNodes)[index]);
        }
    }
};

} // namespace

// Runs in three stages: collect the scatter nodes and their meshes, make surfaces and read
// transforms on this thread, then place the copies in parallel. The result is true on every way
// out; ok is handed to the surface updates.
bool Scene::updateSdkScatterNodes(quelt_sdk::PathVector const& visiblePaths, quelt_sdk::NodeVector& builtMeshes,
                                  quelt_sdk::NodeVector& otherMeshes, bool& ok)
{
    quelt_sdk::NodeVector scatterNodes;
    for (quelt_sdk::Path const& path : visiblePaths)
        for (quelt_sdk::Node const& node : path.nodes())
            if (node.isTypeOf(String("scatter")) && !scatterNodes.contains(node))
                scatterNodes.push_back(node);
    if (scatterNodes.size() == 0)
        return true;

    ds::HashMap<quelt_sdk::Node, quelt_sdk::NodeVector> surfacesByScatter;
    std::uint64_t meshCount = 0;
    for (quelt_sdk::Node const& node : scatterNodes) {
        quelt_sdk::Input const surfaces = node.findInput(String("surfaces"));
        std::uint64_t const n = surfaces.isNull() ? 0 : surfaces.inputCount();
        for (std::uint64_t i = 0; i < n; ++i) {
            quelt_sdk::Node const mesh = surfaces.input(i).asNode(false, nullptr);
            // The entry is made before the mesh test, so a node whose surfaces are all unusable is
            // still processed and gets a default buffer, whereas one with no surfaces at all is
            // left alone.
            quelt_sdk::NodeVector& list = surfacesByScatter.find(node);
            if (!mesh.isNull() && mesh.isTypeOf(String("mesh")) && !list.contains(mesh)) {
                list.push_back(mesh);
                ++meshCount;
            }
        }
    }
    if (meshCount == 0)
        return true;

    ds::HashMap<quelt_sdk::Node, quelt_sdk::PathVector> pathsByMesh;
    ds::HashMap<quelt_sdk::Node, Mesh*> meshByNode;
    ds::HashMap<quelt_sdk::Node, std::vector<math::Mat4d>> transformsByMesh;
    for (quelt_sdk::Node const& key : surfacesByScatter.keys()) {
        for (quelt_sdk::Node const& mesh : surfacesByScatter.at(key)) {
            quelt_sdk::PathVector const paths = sdkScene.pathsTo(mesh, false);
            for (quelt_sdk::Path const& path : paths) {
                quelt_sdk::Node const leaf = path.leaf();
                if (!leaf.isTypeOf(String("mesh")))
                    continue;
                // The reverse of the path update's lists: a mesh built here
                // is recorded as updated, and as skipped when it failed.
                if (surfacesByNode.at(leaf) == nullptr) {
                    if (findOrCreateSurface(leaf, builtMeshes, ok) == nullptr)
                        continue;
                    Material const* material = nullptr;
                    if (!updateSurface(path, builtMeshes, otherMeshes, material, ok))
                        continue;
                }
                Surface* surface = surfacesByNode.at(leaf);
                if (surface == nullptr)
                    continue;
                // A mesh can come up again for another of its paths or another scatter node; its
                // transforms are read only the first time, since appending them again would break
                // the match with the paths.
                if (pathsByMesh.findNode(mesh) == nullptr) {
                    std::vector<math::Mat4d>& transforms = transformsByMesh.find(mesh);
                    for (quelt_sdk::Path const& each : paths)
                        transforms.push_back(each.transform(0.0, ~0ull));
                }
                pathsByMesh.find(mesh) = paths;
                // The cast relies on the leaf's type test above: the surface registered for a
                // "mesh" node has to be a Mesh.
                meshByNode.find(mesh) = static_cast<Mesh*>(surface);
            }
        }
    }
    if (surfacesByScatter.keys().size() == 0 || pathsByMesh.keys().size() == 0 || meshByNode.keys().size() == 0)
        return true;

    ScatterJob job;
    job.scatterNodes = &scatterNodes;
    job.surfacesByScatter = &surfacesByScatter;
    job.pathsByMesh = &pathsByMesh;
    job.meshByNode = &meshByNode;
    job.transformsByMesh = &transformsByMesh;
    job.count = static_cast<std::uint32_t>(scatterNodes.size());
    LogProgress progress(String("Update scatter nodes"), job.count, 10, true);
    job.progress = &progress;
    {
        ThreadPool<Thread> pool;
        if (pool.create(job.count == 1 ? 1u : 0u, false))
            pool.run([&job](Thread&) { job.run(); });
        else
            job.run();
        // The pool is stopped and leaves scope before the progress ends, because the workers
        // report to it.
        pool.stop();
    }
    progress.end();
    return true;
}

} // namespace tq::quelt
