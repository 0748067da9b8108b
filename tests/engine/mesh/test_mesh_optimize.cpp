// The mesh optimiser: legacy triangle lists, the check, the mark, size
// normalisation and cleaning, the weld and its thresholds, the write-back
// through the setters (undo, observers) and the exported C entry points.

#include "engine/mesh/mesh_optimize.h"
#include "engine/mesh/mesh_weld.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/scene_observer.h"
#include "quelt_sdk/mesh/mesh_utils.h"
#include "tests/support/buffer_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tq::BufRef;
using tq::DataType;
using tq::String;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::float4;
using tq::quelt::uint4;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Scene;
namespace impl = tq::quelt_sdk::impl;

// One step of a mesh; empty attributes are left out of the node.
struct MeshData {
    // Four vertex indices per polygon; a triangle repeats its last one, as in {0, 1, 2, 2}.
    std::vector<uint4> polygons;
    std::vector<float3> points;
    std::vector<float3> normals;
    // May hold several channels per vertex, stored vertex by vertex: channel c of vertex v is at v
    // * channels + c. The tangents follow the same layout.
    std::vector<float2> uvs;
    std::vector<float4> tangents;
};

// Tangents stay empty here; a test that needs them fills the field in afterwards.
MeshData meshData(std::vector<uint4> polygons, std::vector<float3> points, std::vector<float3> normals = {},
                  std::vector<float2> uvs = {})
{
    MeshData data;
    data.polygons = std::move(polygons);
    data.points = std::move(points);
    data.normals = std::move(normals);
    data.uvs = std::move(uvs);
    return data;
}

// The assertion ends just this helper when it fails. The test is marked as failed, but the caller
// goes on with the input unset.
template <class T>
void store(Input input, DataType type, std::vector<T> const& values)
{
    ASSERT_TRUE(tq_test::storeBuffer(input, type, values));
}

// The stored buffer's bytes as elements of T.
template <class T>
std::vector<T> load(Input const& input)
{
    // Anything but a buffer reads as an empty vector, so an attribute the mesh does not have
    // compares as empty.
    if (input.type() != AttrType::Buffer)
        return {};
    BufRef const buffer = input.asBuffer();
    // Sized by bytes and not by the stored element type, which is not checked. Five Pos3d points
    // of 24 bytes each would read as ten float3, so T has to match what was stored.
    std::vector<T> values(buffer.count * buffer.typeSize() / sizeof(T));
    if (!values.empty())
        std::memcpy(values.data(), static_cast<char const*>(buffer.ptr) + buffer.offset, values.size() * sizeof(T));
    return values;
}

// Stricter than comparing floats: -0 and +0 differ here, while a NaN equals a copy with the same
// bits. Empty vectors are settled by size, before memcmp would get a null pointer.
template <class T>
bool sameBits(std::vector<T> const& a, std::vector<T> const& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

class MeshOptimize : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only"))); }

    // Polygons and points are stored even when empty. The other attributes are left out then, so
    // that the optimiser meets a mesh without them. Pass a scene to build the mesh there instead
    // of in the fixture's own.
    Node mesh(char const* name, MeshData const& data, Scene* in = nullptr)
    {
        Scene& target = in ? *in : scene;
        Node node = target.createNode(String("mesh"), String(name), String());
        EXPECT_FALSE(node.isNull());
        store(node.input(String("polygons")), DataType::Vec4u, data.polygons);
        Input step = node.input(String("steps")).input(0ull);
        store(step.input(String("points")), DataType::Pos3f, data.points);
        if (!data.normals.empty())
            store(step.input(String("normals")), DataType::Vec3f, data.normals);
        if (!data.uvs.empty())
            store(step.input(String("uvs")), DataType::Vec2f, data.uvs);
        if (!data.tangents.empty())
            store(step.input(String("tangents")), DataType::Vec4f, data.tangents);
        return node;
    }

    static Input member(Node const& node, char const* name)
    {
        return impl::existingInput(impl::existingInput(node, "steps").input(0ull), name);
    }

    // Reads the first step and nothing beyond it; a mesh with further steps is not fully covered
    // by the result.
    static MeshData read(Node const& node)
    {
        MeshData data;
        data.polygons = load<uint4>(impl::existingInput(node, "polygons"));
        data.points = load<float3>(member(node, "points"));
        data.normals = load<float3>(member(node, "normals"));
        data.uvs = load<float2>(member(node, "uvs"));
        data.tangents = load<float4>(member(node, "tangents"));
        return data;
    }

    static bool optimized(Node const& node) { return node.input(String("optimized")).asBool(); }

    // N points on a line, with the given pairs made to coincide (the
    // second takes the first's position), tied together by triangles.
    static MeshData line(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& same)
    {
        MeshData data;
        for (std::uint32_t i = 0; i < n; ++i)
            data.points.push_back({float(i), 0, 0});
        // Applied in the given order, so a later pair copies a position that an earlier one may
        // already have changed. With n = 4 and the pair {0, 3} the x values become 0, 1, 2, 0.
        for (auto const& [a, b] : same)
            data.points[b] = data.points[a];
        // Written as i + 2 < n because n - 2 would wrap for n below 2. From three points on, each
        // vertex is used by some triangle, so none is cut off or zeroed as unused: n = 4 gives {0,
        // 1, 2, 2} and {1, 2, 3, 3}.
        for (std::uint32_t i = 0; i + 2 < n; ++i)
            data.polygons.push_back({i, i + 1, i + 2, i + 2});
        return data;
    }

    Scene scene;
};

// Compares bytes, so positions that differ only in the sign of a zero count as different here.
bool operator==(float3 a, float3 b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(MeshOptimize, WeldsTheFourVertexExample)
{
    float3 const a{0, 0, 1}, b{0, 1, 0};
    // Vertices 0 and 2 agree in point and normal and become one. Vertices 1 and 3 share a point
    // but have different normals, so both stay.
    Node const m = mesh("example", meshData({{0, 1, 2, 3}}, {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {a, a, a, b}));
    EXPECT_TRUE(impl::optimizeMeshes(NodeVector{m}));
    MeshData const out = read(m);
    // The result is ordered by position, so the origin's two vertices come first. Old vertex 1
    // becomes 0, 3 becomes 1, and 0 and 2 both become 2.
    EXPECT_TRUE(sameBits(out.points, std::vector<float3>{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_TRUE(sameBits(out.normals, std::vector<float3>{a, b, a}));
    // The old corners 0, 1, 2, 3 map to 2, 0, 2, 1.
    EXPECT_TRUE(sameBits(out.polygons, std::vector<uint4>{{2, 0, 2, 1}}));
    EXPECT_TRUE(optimized(m));
}

TEST_F(MeshOptimize, RewritesOnlyWhenMoreThanOneInAHundredGoes)
{
    // The last field is the expected number of points. Losing 1 of 100 is not more than one in a
    // hundred, so the mesh stays at 100. Losing 2 of 100, or 1 of 99, is more, and the arrays
    // shrink to 98.
    struct Case {
        char const* what;
        std::uint32_t n;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> same;
        std::size_t points;
    } const cases[] = {
        {"N 100, one pair", 100, {{3, 50}}, 100},
        {"N 100, two pairs", 100, {{3, 50}, {7, 90}}, 98},
        {"N 99, one pair", 99, {{3, 50}}, 98},
        {"N 4, no pair", 4, {}, 4},
    };
    for (Case const& c : cases) {
        Node const m = mesh(c.what, line(c.n, c.same));
        EXPECT_TRUE(impl::optimizeMeshes(NodeVector{m})) << c.what;
        EXPECT_EQ(read(m).points.size(), c.points) << c.what;
        // The mark is set even where the arrays were left alone, so a later call need not examine
        // the mesh again.
        EXPECT_TRUE(optimized(m)) << c.what;
    }
}

TEST_F(MeshOptimize, EveryAttributeMustMatch)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Vertices 0 and 2 are the only candidates for a weld, so points is 2 when they match and 3
    // when any attribute keeps them apart. In the first row vertex 0 has the UVs (0, 0) and (1,
    // 1), vertex 2 has (0, 0) and (1, 2).
    struct Case {
        char const* what;
        std::vector<float2> uvs; // two channels per vertex
        std::vector<float3> normals;
        std::size_t points;
    } const cases[] = {
        {"second UV channel differs", {{0, 0}, {1, 1}, {5, 5}, {5, 5}, {0, 0}, {1, 2}}, {}, 3},
        {"all channels equal", {{0, 0}, {1, 1}, {5, 5}, {5, 5}, {0, 0}, {1, 1}}, {}, 2},
        {"normals differ", {}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, 3},
        // A value that is not a number equals its own copy; -0 equals +0.
        {"NaN normals", {}, {{nan, 0, 1}, {1, 0, 0}, {nan, 0, 1}}, 2},
        {"signed zero", {}, {{-0.0f, 0, 1}, {1, 0, 0}, {0.0f, 0, 1}}, 2},
    };
    for (Case const& c : cases) {
        // Vertices 0 and 2 share a position.
        Node const m = mesh(c.what, meshData({{0, 1, 2, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, c.normals, c.uvs));
        EXPECT_TRUE(impl::optimizeMeshes(NodeVector{m})) << c.what;
        MeshData const out = read(m);
        EXPECT_EQ(out.points.size(), c.points) << c.what;
        // With two channels the UV array must shrink along with the points: 6 values for three
        // vertices, 4 for two.
        EXPECT_EQ(out.uvs.size(), c.uvs.empty() ? 0 : 2 * c.points) << c.what;
    }
}

TEST_F(MeshOptimize, LegacyTrianglesBecomePolygonsAndWeld)
{
    Node m = scene.createNode(String("mesh"), String("legacy"), String());
    // A new mesh node already has the polygons input. It is removed so that the triangle list is
    // the only source of indices.
    m.removeInput(String("polygons"));
    // Three indices per triangle. They turn into the polygons {0, 1, 2, 2} and {2, 1, 3, 3} before
    // the weld renumbers them.
    store(m.createInput(String("triangles"), AttrType::Buffer), DataType::UInt32,
          std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3});
    store(m.input(String("steps")).input(0ull).input(String("points")), DataType::Pos3f,
          std::vector<float3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    EXPECT_TRUE(impl::optimizeMeshes(NodeVector{m}));
    // The triangle list is gone after the conversion, which leaves one set of indices on the node.
    EXPECT_FALSE(m.hasInput(String("triangles"), AttrType::Null));
    MeshData const out = read(m);
    // Vertex 3 is vertex 0 again; groups come in ascending position order.
    EXPECT_TRUE(sameBits(out.points, std::vector<float3>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}));
    // Old vertices 0 and 3 become 0, vertex 2 becomes 1 and vertex 1 becomes 2, because (0, 1, 0)
    // sorts before (1, 0, 0).
    EXPECT_TRUE(sameBits(out.polygons, std::vector<uint4>{{0, 2, 1, 1}, {1, 2, 0, 0}}));
    EXPECT_TRUE(optimized(m));
}

TEST_F(MeshOptimize, MarksAndSkips)
{
    // Weldable from 4 points to 3, so an unchanged copy of it shows that the mesh was skipped.
    MeshData const twice = line(4, {{0, 3}});
    // Index 9 reaches far beyond the single point, so the check refuses this mesh.
    Node const invalid = mesh("invalid", meshData({{0, 1, 2, 9}}, {{0, 0, 0}}));
    Node const welded = mesh("welded", twice);
    Node const done = mesh("done", twice);
    // Marked beforehand: the optimiser has to take the mark at its word and leave the weldable
    // points as they are.
    done.input(String("optimized")).set(true);
    Node const twoSteps = mesh("twoSteps", twice);
    // A second step rules out the weld. Such a mesh is still marked, and its arrays stay as they
    // were.
    Input second = twoSteps.input(String("steps")).appendElement();
    store(second.input(String("points")), DataType::Pos3f, twice.points);
    Node const sphere = scene.createNode(String("sphere"), String("ball"), String());

    // The invalid mesh makes the result false; the others are still done.
    EXPECT_FALSE(impl::optimizeMeshes(NodeVector{invalid, welded, done, twoSteps, sphere, Node()}));
    // A mesh that failed the check gets no mark, so a later call looks at it again.
    EXPECT_FALSE(optimized(invalid));
    EXPECT_EQ(read(welded).points.size(), 3u);
    EXPECT_TRUE(sameBits(read(done).points, twice.points));
    EXPECT_TRUE(optimized(twoSteps));
    EXPECT_TRUE(sameBits(read(twoSteps).points, twice.points));
    EXPECT_TRUE(impl::optimizeMeshes(NodeVector{}));
    // A node that is not a mesh is passed over and does not count as a failure.
    EXPECT_TRUE(impl::optimizeMeshes(NodeVector{sphere}));
}

TEST_F(MeshOptimize, NormalisationCutsZeroesAndCleans)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The polygon reaches vertices 0 and 2 of five: every array is cut to
    // three vertices (one UV channel), vertex 1 is zeroed, and coordinates
    // beyond 1e9 either way or not numbers become +1e9.
    MeshData data;
    // The highest index in use is 2, which sets the vertex count to 3 whatever the arrays hold.
    data.polygons = {{0, 2, 2, 2}};
    // The third vertex lies exactly on the limit of 1e9 and keeps its values, sign included. In
    // the first, -3e9 lies beyond it and becomes +1e9, not -1e9.
    data.points = {{2e9f, -3e9f, nan}, {1, 2, 3}, {-1e9f, 1e9f, 0.5f}, {7, 7, 7}, {8, 8, 8}};
    data.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 1}};
    data.uvs = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {9, 9}, {9, 9}};
    data.tangents = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, -1}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    Node const m = mesh("loose", data);
    EXPECT_TRUE(impl::optimizeMeshes(NodeVector{m}));
    MeshData const out = read(m);
    // Nothing welds: the three positions differ.
    EXPECT_TRUE(sameBits(out.points, std::vector<float3>{{1e9f, 1e9f, 1e9f}, {0, 0, 0}, {-1e9f, 1e9f, 0.5f}}));
    // The unused vertex 1 is zeroed in the other attributes as well, and the cut arrays are
    // written back although no vertex was welded.
    EXPECT_TRUE(sameBits(out.normals, std::vector<float3>{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_TRUE(sameBits(out.uvs, std::vector<float2>{{0.1f, 0.2f}, {0, 0}, {0.5f, 0.6f}}));
    EXPECT_TRUE(sameBits(out.tangents, std::vector<float4>{{1, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, -1}}));
    // The indices stay valid as they are, since vertices are cut off at the end and the unused one
    // in the middle keeps its place.
    EXPECT_TRUE(sameBits(out.polygons, data.polygons));
}

TEST_F(MeshOptimize, OtherStorageIsMarkedAndLeft)
{
    Node m = scene.createNode(String("mesh"), String("doubles"), String());
    store(m.input(String("polygons")), DataType::Vec4u, std::vector<uint4>{{0, 1, 2, 2}, {0, 2, 3, 3}});
    // Pos3d points of which the fourth repeats the first.
    std::vector<double> const points{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 5, 5, 5};
    Input const step = m.input(String("steps")).input(0ull);
    store(step.input(String("points")), DataType::Pos3d, points);
    // The mesh passes the check, so what follows is due to the storage type and not to invalid
    // data.
    ASSERT_TRUE(impl::checkMesh(m).isEmpty());
    EXPECT_TRUE(impl::optimizeMeshes(NodeVector{m}));
    EXPECT_TRUE(optimized(m));
    BufRef const after = impl::existingInput(step, "points").asBuffer();
    EXPECT_EQ(after.type, DataType::Pos3d);
    // The fourth point is a duplicate and no polygon uses the fifth, yet all five remain: neither
    // the weld nor the cut touches this storage.
    ASSERT_EQ(after.count, 5u);
    EXPECT_EQ(std::memcmp(after.ptr, points.data(), points.size() * sizeof(double)), 0);
}

TEST_F(MeshOptimize, ExportedEntryPoints)
{
    // A null list with a count of zero and a null node are both accepted as nothing to do.
    EXPECT_TRUE(EngineOptimizeMeshes(nullptr, 0));
    EXPECT_TRUE(EngineOptimizeMesh(nullptr));
    Node const good = mesh("good", line(4, {{0, 3}}));
    Node const bad = mesh("bad", meshData({{0, 1, 2, 9}}, {{0, 0, 0}}));
    EXPECT_TRUE(EngineOptimizeMesh(good.get()));
    EXPECT_EQ(read(good).points.size(), 3u);
    tq::quelt_sdk::interfaces::INode* list[] = {good.get(), nullptr, bad.get()};
    EXPECT_FALSE(EngineOptimizeMeshes(list, 3));
    // The count stops before the bad mesh. The good one is already marked by the call above, and
    // the null entry is skipped.
    EXPECT_TRUE(EngineOptimizeMeshes(list, 2));
    // The pointer is at the bad mesh, which would make the result false if it were looked at. A
    // negative count therefore means an empty list.
    EXPECT_TRUE(EngineOptimizeMeshes(list + 2, -1));
}

// ---- Random meshes with injected duplicates ------------------------------------------

// Positions, normals, UVs and tangents drawn from small pools, so that
// positions repeat (some groups large enough for the hashed search) and
// attributes repeat within them, with exact copies of whole vertices.
MeshData randomMesh(std::mt19937& rng, std::uint32_t n, std::uint32_t channels)
{
    // Multiples of 0.25 starting at 0, so pick(6) gives 0 to 1.25. These are exact in a float, so
    // equal draws have equal bits, and a negative zero cannot arise.
    auto pick = [&](int count) { return float(std::uniform_int_distribution<int>(0, count - 1)(rng)) * 0.25f; };
    MeshData data;
    for (std::uint32_t v = 0; v < n; ++v) {
        // About one vertex in four repeats an earlier one. The test of v comes first because there
        // is nothing to copy for vertex 0 and the remainder by zero would be undefined. A copy
        // equal to v means a fresh vertex.
        std::uint32_t const copy = v > 0 && rng() % 4 == 0 ? std::uint32_t(rng() % v) : v;
        if (copy != v) {
            data.points.push_back(data.points[copy]);
            data.normals.push_back(data.normals[copy]);
            for (std::uint32_t c = 0; c < channels; ++c) {
                data.uvs.push_back(data.uvs[copy * channels + c]);
                data.tangents.push_back(data.tangents[copy * channels + c]);
            }
            continue;
        }
        // One position in eight is the crowded origin.
        data.points.push_back(rng() % 8 == 0 ? float3{0, 0, 0} : float3{pick(6), pick(6), pick(2)});
        // With one channel there are 4 normals, 4 UVs and 4 tangents, thus 64 combinations at a
        // position. Small pools make matches within a group likely without making them certain.
        data.normals.push_back({pick(2), pick(2), 1});
        for (std::uint32_t c = 0; c < channels; ++c) {
            data.uvs.push_back({pick(2), pick(2)});
            data.tangents.push_back({1, pick(2), 0, rng() % 2 ? 1.0f : -1.0f});
        }
    }
    // Vertex p is the first corner of polygon p, so each vertex is in use and the optimiser has
    // none to cut off or zero.
    for (std::uint32_t p = 0; p < n; ++p) {
        std::uint32_t const a = p, b = rng() % n, c = rng() % n;
        bool const triangle = rng() % 2 == 0;
        data.polygons.push_back({a, b, c, triangle ? c : std::uint32_t(rng() % n)});
    }
    return data;
}

// What each polygon corner sees: its point, normal, UVs and tangents.
std::vector<std::vector<float>> corners(MeshData const& m)
{
    // Needs at least one point, or this divides by zero. The code below also counts on a normal
    // for each vertex and a tangent for each UV.
    std::uint32_t const channels = std::uint32_t(m.uvs.size() / m.points.size());
    std::vector<std::vector<float>> seen;
    for (uint4 const& p : m.polygons) {
        for (std::uint32_t idx : {p.x, p.y, p.z, p.w}) {
            std::vector<float> corner{m.points[idx].x, m.points[idx].y, m.points[idx].z, m.normals[idx].x,
                                      m.normals[idx].y, m.normals[idx].z};
            for (std::uint32_t c = 0; c < channels; ++c) {
                float2 const uv = m.uvs[idx * channels + c];
                float4 const t = m.tangents[idx * channels + c];
                corner.insert(corner.end(), {uv.x, uv.y, t.x, t.y, t.z, t.w});
            }
            seen.push_back(corner);
        }
    }
    return seen;
}

// The view borrows the vector's storage without copying it, so the vector must outlive the view
// and must not be resized meanwhile.
template <class T>
tq::quelt::Vector<T, true> lend(std::vector<T> const& v)
{
    tq::quelt::Vector<T, true> view;
    view.borrow(const_cast<T*>(v.data()), v.size());
    return view;
}

TEST_F(MeshOptimize, RandomMeshesKeepEveryCorner)
{
    std::mt19937 rng(146);
    // A scene of its own, so that the same meshes can exist twice under the same names, one set
    // for sixteen workers and one for a single worker.
    Scene serial;
    ASSERT_TRUE(serial.loadDefs(String("load-core-nodes-only")));
    std::vector<MeshData> inputs;
    NodeVector parallelList, serialList;
    for (int i = 0; i < 24; ++i) {
        std::uint32_t const n = 200 + std::uint32_t(rng() % 800);
        // The channel count cycles through 1, 2 and 3, so each layout turns up eight times in the
        // 24 meshes.
        inputs.push_back(randomMesh(rng, n, 1 + i % 3));
        std::string const name = "random" + std::to_string(i);
        parallelList.push_back(mesh(name.c_str(), inputs.back()));
        serialList.push_back(mesh(name.c_str(), inputs.back(), &serial));
    }
    // Switched on after the meshes are built, which keeps their creation out of the steps counted
    // below.
    scene.enableUndo();
    std::uint64_t const steps = scene.undoList().size();
    ASSERT_TRUE(impl::optimizeMeshes(parallelList, 16));
    ASSERT_TRUE(impl::optimizeMeshes(serialList, 1));

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        MeshData const out = read(parallelList[i]);
        SCOPED_TRACE("mesh " + std::to_string(i));
        // Guards the test itself: if nothing were welded, the corner comparison would hold
        // trivially.
        ASSERT_LT(out.points.size(), inputs[i].points.size());
        // Bit for bit: no value was generated as -0, which would weld with +0.
        auto const want = corners(inputs[i]), got = corners(out);
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            ASSERT_EQ(std::memcmp(want[k].data(), got[k].data(), want[k].size() * sizeof(float)), 0) << k;
        // No two vertices left at one position are equal.
        std::uint32_t const channels = std::uint32_t(out.uvs.size() / out.points.size());
        auto const normals = lend(out.normals);
        auto const uvs = lend(out.uvs);
        auto const tangents = lend(out.tangents);
        for (std::uint32_t a = 0; a < out.points.size(); ++a) {
            // Stops at the first different position. This suffices because the output is ordered
            // by position, so coincident vertices stand next to each other.
            for (std::uint32_t b = a + 1; b < out.points.size() && out.points[b] == out.points[a]; ++b)
                ASSERT_FALSE(impl::compareTwoVertices(a, b, normals, uvs, tangents, channels)) << a << " " << b;
        }
        // The workers' count does not show in the result.
        MeshData const alone = read(serialList[i]);
        // The second scene was optimised with one worker, so any dependence on how the work was
        // split would show as differing bytes.
        EXPECT_TRUE(sameBits(out.polygons, alone.polygons));
        EXPECT_TRUE(sameBits(out.points, alone.points));
        EXPECT_TRUE(sameBits(out.normals, alone.normals));
        EXPECT_TRUE(sameBits(out.uvs, alone.uvs));
        EXPECT_TRUE(sameBits(out.tangents, alone.tangents));
    }
    // One undo step for the whole call. Buffer changes are not recorded for
    // undo, so undoing it takes the marks back and leaves the welded arrays,
    // points and indices together: every corner still sees what it saw.
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_TRUE(scene.undo(1));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_FALSE(optimized(parallelList[i])) << i;
        EXPECT_TRUE(corners(read(parallelList[i])) == corners(inputs[i])) << i;
    }
}

// A crowd of coincident points goes through the hashed search; it must pick
// the same first occurrences as the direct comparison would.
TEST_F(MeshOptimize, CrowdedPositionKeepsFirstOccurrences)
{
    std::uint32_t const n = 1000;
    MeshData data;
    data.points.assign(n, float3{1, 2, 3});
    // 7 and 300 have no common factor, so the first 300 vertices get 300 different normals. From
    // there on they repeat: vertex 300 has the normal of vertex 0.
    for (std::uint32_t v = 0; v < n; ++v)
        data.normals.push_back({float((v * 7) % 300), 0, 1});
    for (std::uint32_t v = 0; v + 2 < n; v += 3)
        data.polygons.push_back({v, v + 1, v + 2, v + 2});
    // The loop above ends with vertex 998. Without this polygon vertex 999 would be unused and cut
    // off before the weld.
    data.polygons.push_back({n - 1, n - 1, n - 1, n - 1});
    Node const m = mesh("crowd", data);
    ASSERT_TRUE(impl::optimizeMeshes(NodeVector{m}));
    MeshData const out = read(m);
    // 300 distinct normals, kept in the order they first appear.
    std::vector<float3> expected;
    std::vector<std::uint32_t> index(300, 0xFFFFFFFFu);
    for (std::uint32_t v = 0; v < n; ++v) {
        std::uint32_t const key = (v * 7) % 300;
        // The marker value means that this normal has not been seen yet. Its first occurrence
        // fixes the place in the expected output, and later ones are skipped.
        if (index[key] == 0xFFFFFFFFu) {
            index[key] = std::uint32_t(expected.size());
            expected.push_back(data.normals[v]);
        }
    }
    EXPECT_TRUE(sameBits(out.normals, expected));
    ASSERT_EQ(out.polygons.size(), data.polygons.size());
    // Polygon 100, for example, starts at vertex 300, whose key is 2100 % 300 = 0, so its first
    // corner must now be index 0.
    for (std::size_t p = 0; p < data.polygons.size(); ++p)
        EXPECT_EQ(out.polygons[p].x, index[(data.polygons[p].x * 7) % 300]) << p;
}

// ---- Many meshes on many workers, with an observer -------------------------------------

class CountingObserver : public tq::quelt_sdk::SceneObserver {
public:
    void onNodeAdded(Node) override {}
    void onNodeRemoved(Node) override {}
    void onInputAdded(Input) override {}
    void onInputRemoved(Input) override {}
    // Counts changes of any input, buffers as well as marks, which is why the test can state just
    // a lower bound.
    void onInputChanged(Input) override { ++changes; }
    void onInputConnected(Input) override {}
    void onBeginEventGroup() override {}
    void onEndEventGroup() override {}
    void onBeginUndoGroup() override { ++undoGroups; }
    void onEndUndoGroup() override {}
    // Plain counters: every event must come on the calling thread.
    unsigned changes = 0;
    unsigned undoGroups = 0;
};

TEST_F(MeshOptimize, ThousandMeshesOnSixteenWorkers)
{
    CountingObserver observer;
    // Subscribed before the meshes are made, so creating them is counted as well; the test takes a
    // baseline before it calls the optimiser.
    ASSERT_TRUE(scene.subscribe(&observer));
    scene.enableUndo();
    NodeVector list;
    std::mt19937 rng(1000);
    for (int i = 0; i < 1000; ++i)
        list.push_back(mesh(("small" + std::to_string(i)).c_str(), randomMesh(rng, 24, 1)));
    unsigned const made = observer.changes, groups = observer.undoGroups;
    EXPECT_TRUE(impl::optimizeMeshes(list, 16));
    for (Node const& m : list)
        EXPECT_TRUE(optimized(m));
    // At least the mark of each mesh, in one undo group.
    EXPECT_GE(observer.changes - made, 1000u);
    // The whole list shares one undo group, however many meshes and workers there are.
    EXPECT_EQ(observer.undoGroups - groups, 1u);
    // The observer is a local variable while the scene belongs to the fixture and lives longer, so
    // it has to be taken off before it goes out of scope.
    scene.unsubscribe(&observer);
}

} // namespace
