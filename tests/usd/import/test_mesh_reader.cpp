// The mesh reader end to end: small usda meshes read into mesh nodes, their
// buffers, box and channels, and what it refuses.

#include "importer_usd_test_support.h"

#include "tests/support/log_capture.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Pos3d;
using tq::math::Pos3f;
using tq::math::Vec2f;
using tq::math::Vec3f;
using tq::math::Vec4u;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using usd_import_test::ImporterUsdTest;

// Eight corners of the unit cube, six quads, as one mesh's topology.
char const cubeTopology[] = R"(
        point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0), (0,0,1), (1,0,1), (1,1,1), (0,1,1)]
        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
        int[] faceVertexIndices = [0,1,2,3, 4,5,6,7, 0,1,5,4, 1,2,6,5, 2,3,7,6, 3,0,4,7]
)";

// The cube's face-vertex indices, for checking per-point look-ups.
int const cubeIndices[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7};

// "[(0,0), (1,0), ...]": n pairs whose u is their own index.
std::string numberedPairs(int n, char const* open = "(", char const* tail = ",0)")
{
    // numberedPairs(3) gives "[(0,0), (1,0), (2,0)]". Another tail turns the pairs into triples:
    // ",0,1)" makes (0,0,1), (1,0,1) and so on. As the first component is the value's own index, a
    // test can read off which value a corner received.
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += (i ? ", " : "") + std::string(open) + std::to_string(i) + tail;
    return out + "]";
}

// Copies the typed view into a vector, which compares and prints easily. The tests rely on an
// input without a buffer coming out empty.
template <class T>
std::vector<T> buffer(Input input)
{
    tq::BufRefT<T> const view = input.asBufferT<T>();
    std::vector<T> out;
    for (std::uint64_t i = 0; i < view.size(); ++i)
        out.push_back(view[i]);
    return out;
}

// A read gets a new importer and stage but works on the fixture's scene, always under the id "M".
// In a test that loops over cases, a later row can therefore meet the node an earlier one left and
// write over it, so a row that expects no normals or uvs also shows that old ones were removed.
class MeshReader : public ImporterUsdTest {
protected:
    // Reads the prim /M of a stage whose body is given, without the
    // engine's optimisation unless a hook is set.
    Node read(std::string const& body, bool* found = nullptr, tq::quelt_sdk::OptimizeMeshFn hook = nullptr)
    {
        imp = importer();
        imp->stage = stage(body);
        EXPECT_TRUE(imp->stage);
        // ASSERT cannot be used in a function that returns a value, so the null stage is caught by
        // hand before it is dereferenced.
        if (!imp->stage)
            return Node();
        // Set on the importer before readMesh runs; null switches the optimisation off.
        imp->engineOptimizeMesh = hook;
        tq::usd::UsdPrim const prim = imp->stage->GetPrimAtPath(tq::usd::SdfPath("/M"));
        EXPECT_TRUE(prim.IsValid());
        // No parent transform is given, so the material steps stay out of these tests. The id and
        // the path differ on purpose: the node must be called "M", while the optimiser's error
        // names "/M".
        return imp->readMesh(found, ImporterUsd::TraversalInfo(), Node(), prim, String("M"), String("Shown"),
                             String("/M"));
    }
    // Wraps the attribute lines in a Mesh at /M. Tests pass just what they author, and an empty
    // string gives a mesh with nothing authored.
    Node readMesh(std::string const& attributes, bool* found = nullptr,
                  tq::quelt_sdk::OptimizeMeshFn hook = nullptr)
    {
        return read("def Mesh \"M\" {\n" + attributes + "\n}\n", found, hook);
    }

    // Points, normals and uvs lie in the first element of steps, whereas polygons and channels are
    // on the node itself.
    static Input step(Node node) { return node[String("steps")][0ull]; }
    // Polygons come as four corner numbers each; a triangle repeats its last one, as in {4, 5, 6,
    // 6}.
    static std::vector<Vec4u> polygons(Node node) { return buffer<Vec4u>(node[String("polygons")]); }
    static std::vector<Pos3f> points(Node node) { return buffer<Pos3f>(step(node)[String("points")]); }
    static std::vector<Vec3f> normals(Node node) { return buffer<Vec3f>(step(node)[String("normals")]); }
    static std::vector<Vec2f> uvs(Node node) { return buffer<Vec2f>(step(node)[String("uvs")]); }
    // Names in the order of the list, which is also the order in which the uv sets are
    // interleaved.
    static std::vector<std::string> channels(Node node)
    {
        std::vector<std::string> out;
        Input list = node[String("channels")];
        for (unsigned long long i = 0; i < list.inputCount(); ++i)
            out.emplace_back(list[i].asString().buf());
        return out;
    }
    // Counts the mesh nodes in the scene. Zero after a refused read shows that no half-filled node
    // was left behind.
    std::size_t meshNodes() const { return scene.nodes(String("mesh"), false).size(); }

    std::unique_ptr<ImporterUsd> imp;
};

// The face uses the last five of fifteen points, so corner numbers (0 to 6) cannot be mistaken for
// point indices (10 to 14).
TEST_F(MeshReader, PentagonIsAQuadAndATriangleWithUnsharedCorners)
{
    std::string line = "[";
    for (int i = 0; i < 15; ++i)
        line += (i ? ", (" : "(") + std::to_string(i) + ", 0, 0)";
    line += "]";
    // Starts as the opposite of what is expected, so the false checked below must have been
    // written by the reader.
    bool found = true;
    Node const node = readMesh("point3f[] points = " + line
                                   + "\nint[] faceVertexCounts = [5]\nint[] faceVertexIndices = [10, 11, 12, 13, 14]",
                               &found);
    ASSERT_TRUE(node);
    EXPECT_FALSE(found);
    EXPECT_STREQ(node.type().buf(), "mesh");
    EXPECT_STREQ(node.id().buf(), "M");
    std::vector<Vec4u> const polys = polygons(node);
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0], (Vec4u{{0, 1, 2, 3}}));
    // The triangle repeats its last corner, and its corners carry on from 4 instead of sharing
    // those of the quad.
    EXPECT_EQ(polys[1], (Vec4u{{4, 5, 6, 6}}));
    std::vector<Pos3f> const pts = points(node);
    // The pentagon is cut from its first corner: 10, 11, 12, 13 and then 10, 13, 14. Points 10 and
    // 13 are written twice, which makes seven points out of five.
    float const xs[] = {10, 11, 12, 13, 10, 13, 14};
    ASSERT_EQ(pts.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pts[i][0], xs[i]) << i;
    EXPECT_TRUE(normals(node).empty());
    EXPECT_TRUE(uvs(node).empty());
    EXPECT_TRUE(channels(node).empty());
    EXPECT_FALSE(node[String("optimized")].asBool()) << "no hook, no optimisation";
}

TEST_F(MeshReader, LeftHandedFacesAreWalkedBackwards)
{
    Node const node = readMesh(R"(
        uniform token orientation = "leftHanded"
        point3f[] points = [(0,0,0), (1,0,0), (2,0,0), (3,0,0)]
        int[] faceVertexCounts = [3, 4]
        int[] faceVertexIndices = [0, 1, 2, 0, 1, 2, 3])");
    ASSERT_TRUE(node);
    // The polygons still count upwards, because the reversal happens in the data that the corners
    // point to.
    EXPECT_EQ(polygons(node), (std::vector<Vec4u>{{{0, 1, 2, 2}}, {{3, 4, 5, 6}}}));
    std::vector<float> xs;
    for (Pos3f const& p : points(node))
        xs.push_back(p[0]);
    // The first corner stays and the rest turn round: 0, 1, 2 becomes 0, 2, 1, and 0, 1, 2, 3
    // becomes 0, 3, 2, 1.
    EXPECT_EQ(xs, (std::vector<float>{0, 2, 1, 0, 3, 2, 1}));
}

// The first case has indices but no points for them; the second asks for 4 corners and supplies 3
// indices. Both have to stop before a node is made.
TEST_F(MeshReader, InvalidTopologyIsRefusedWithTheLayersReason)
{
    struct Case {
        char const* what;
        char const* attributes;
    };
    Case const cases[] = {
        {"indices without points", "int[] faceVertexCounts = [3]\nint[] faceVertexIndices = [0, 1, 2]"},
        {"counts that do not sum to the indices",
         "point3f[] points = [(0,0,0), (1,0,0), (0,1,0)]\nint[] faceVertexCounts = [4]\n"
         "int[] faceVertexIndices = [0, 1, 2]"},
    };
    for (Case const& c : cases) {
        // A new capture for each row, so the error of the first cannot satisfy the check of the
        // second.
        tq_test::LogCapture log;
        bool found = true;
        EXPECT_FALSE(readMesh(c.attributes, &found)) << c.what;
        EXPECT_TRUE(found) << "found is left as it was: " << c.what;
        EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, "USD: UsdGeomMesh::ValidateTopology failed: ")) << c.what;
        // The bare prefix must not be the whole message: something has to follow the colon.
        EXPECT_FALSE(log.has(tq::LogType::Error, "USD: UsdGeomMesh::ValidateTopology failed: ")) << "a reason";
        EXPECT_EQ(meshNodes(), 0u) << c.what;
    }
}

// Two ways to have nothing to draw. The first mesh has no attributes at all. The second has
// consistent counts, 2 + 0 = 2 indices, but no face with three corners. Neither is an error, and
// found keeps the value it came in with.
TEST_F(MeshReader, EmptyMeshesGiveNoNodeSilently)
{
    char const* const bodies[] = {
        "",
        "point3f[] points = [(0,0,0), (1,0,0)]\nint[] faceVertexCounts = [2, 0]\nint[] faceVertexIndices = [0, 1]",
    };
    for (char const* body : bodies) {
        tq_test::LogCapture log;
        bool found = true;
        EXPECT_FALSE(readMesh(body, &found));
        EXPECT_TRUE(found);
        EXPECT_EQ(meshNodes(), 0u);
        EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.all();
    }
}

// The box is the points' own, away from the origin on either side.
TEST_F(MeshReader, TheBoxHoldsThePointsAlone)
{
    struct Case {
        char const* points;
        Pos3d low;
        Pos3d high;
    };
    // One triangle on either side of the origin. A box begun at zero would keep a low of (0,0,0)
    // in the first row and a high of (0,0,0) in the second.
    Case const cases[] = {
        {"[(5,1,1), (6,1,1), (5,2,1)]", {{5, 1, 1}}, {{6, 2, 1}}},
        {"[(-5,-1,-1), (-6,-1,-1), (-5,-2,-1)]", {{-6, -2, -1}}, {{-5, -1, -1}}},
    };
    for (Case const& c : cases) {
        Node const node = readMesh(std::string("point3f[] points = ") + c.points
                                   + "\nint[] faceVertexCounts = [3]\nint[] faceVertexIndices = [0, 1, 2]");
        ASSERT_TRUE(node);
        // Both rows go to the same node, so the second also shows that the box is set anew and not
        // grown from the one before.
        EXPECT_EQ(node[String("bboxMin")].asPos3(), c.low) << c.points;
        EXPECT_EQ(node[String("bboxMax")].asPos3(), c.high) << c.points;
        EXPECT_EQ(polygons(node), (std::vector<Vec4u>{{{0, 1, 2, 2}}}));
        EXPECT_EQ(points(node).size(), 3u);
    }
}

// The refusals are: b is constant, c holds doubles, d has three components, e holds halves, and g
// has 7 values for 8 points. None of them stops the mesh or the sets after it.
TEST_F(MeshReader, UvSetsKeepOnlyUsableFloatPairsWithoutGaps)
{
    // Dictionary order a to g; a and f are kept, the others refused.
    Node const node = readMesh(std::string(cubeTopology)
                               + "texCoord2f[] primvars:a = " + numberedPairs(8) + " (interpolation = \"vertex\")\n"
                               + "texCoord2f[] primvars:b = " + numberedPairs(24) + " (interpolation = \"constant\")\n"
                               + "texCoord2d[] primvars:c = " + numberedPairs(24) + " (interpolation = \"faceVarying\")\n"
                               + "texCoord3f[] primvars:d = " + numberedPairs(24, "(", ",0,0)")
                               + " (interpolation = \"faceVarying\")\n"
                               + "texCoord2h[] primvars:e = " + numberedPairs(24) + " (interpolation = \"faceVarying\")\n"
                               + "texCoord2f[] primvars:f = " + numberedPairs(4) + " (interpolation = \"faceVarying\")\n"
                               + "int[] primvars:f:indices = [0,1,2,3, 0,1,2,3, 0,1,2,3, 0,1,2,3, 0,1,2,3, 3,2,1,0]\n"
                               + "texCoord2f[] primvars:g = " + numberedPairs(7) + " (interpolation = \"vertex\")\n");
    ASSERT_TRUE(node);
    EXPECT_EQ(channels(node), (std::vector<std::string>{"a", "f"}));
    std::vector<Vec2f> const uv = uvs(node);
    // 24 corners times the 2 kept sets. The refused sets between a and f take up no slots.
    ASSERT_EQ(uv.size(), 48u);
    // The last face runs 3, 2, 1, 0 so that a reader that skipped the indices, or restarted from 0
    // at each face, would be caught.
    int const indexOfF[24] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 3, 2, 1, 0};
    for (int i = 0; i < 24; ++i) {
        // a has 8 values: through the corner's point. f expands to 24: per position.
        EXPECT_EQ(uv[2 * i][0], static_cast<float>(cubeIndices[i])) << i;
        EXPECT_EQ(uv[2 * i + 1][0], static_cast<float>(indexOfF[i])) << i;
    }
}

// The cube has 8 points and 24 corners, and the interpolation is faceVarying in all rows, so the
// count alone makes the difference. From 24 values on they are read by position, from 8 to 23
// through the point index, and below 8 the set is dropped. With 10 or 30 values the surplus is
// left unused.
TEST_F(MeshReader, UvSetUsageFollowsTheValueCount)
{
    struct Case {
        int values;
        bool kept;
        // Selects the expected look-up; it has no effect on a row that is not kept.
        bool perPoint;
    };
    Case const cases[] = {{24, true, false}, {8, true, true}, {10, true, true}, {30, true, false}, {7, false, false}};
    for (Case const& c : cases) {
        Node const node = readMesh(std::string(cubeTopology) + "texCoord2f[] primvars:st = " + numberedPairs(c.values)
                                   + " (interpolation = \"faceVarying\")\n");
        ASSERT_TRUE(node);
        std::vector<Vec2f> const uv = uvs(node);
        ASSERT_EQ(uv.size(), c.kept ? 24u : 0u) << c.values;
        EXPECT_EQ(channels(node).size(), c.kept ? 1u : 0u);
        // Corner 10 shows the difference: by position its u is 10, through the point index it is
        // cubeIndices[10] = 5.
        for (std::size_t i = 0; i < uv.size(); ++i)
            EXPECT_EQ(uv[i][0], static_cast<float>(c.perPoint ? cubeIndices[i] : static_cast<int>(i))) << c.values;
    }
}

TEST_F(MeshReader, TwoUvSetsAreInterleavedPerVertex)
{
    Node const node = readMesh(R"(
        point3f[] points = [(0,0,0), (1,0,0), (0,1,0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        texCoord2f[] primvars:st = [(0, 0.5), (1, 0.5), (2, 0.5)] (interpolation = "faceVarying")
        texCoord2f[] primvars:st1 = [(10, 0.25), (11, 0.25), (12, 0.25)] (interpolation = "vertex"))");
    ASSERT_TRUE(node);
    EXPECT_EQ(channels(node), (std::vector<std::string>{"st", "st1"}));
    std::vector<Vec2f> const uv = uvs(node);
    ASSERT_EQ(uv.size(), 6u);
    float const us[] = {0, 10, 1, 11, 2, 12};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(uv[i][0], us[i]) << i;
        EXPECT_EQ(uv[i][1], i % 2 ? 0.25f : 0.5f) << i;
    }
}

// Covers where normals come from and how they are looked up. As with the uvs, x is the value's own
// index, so these are not unit vectors; the reader has to pass them on unchanged for the checks to
// hold.
TEST_F(MeshReader, NormalsSourceInterpolationAndCount)
{
    std::string const eightVertex = "normal3f[] normals = " + numberedPairs(8, "(", ",0,1)")
                                    + " (interpolation = \"vertex\")\n";
    struct Case {
        char const* what;
        std::string attributes;
        // Rows with 1 compare x with the corner's point index, rows with 2 with the corner's own
        // number.
        int expect; // 0: none, 1: per point, 2: per position
    };
    // A vertex attribute with 24 values is read by position in spite of its name, but uniform is
    // refused even when the count fits. In the last row index 5 lies outside a primvar of one
    // value. The mesh then has no normals, although the attribute beside it holds eight usable
    // ones.
    Case const cases[] = {
        {"attribute, 8 vertex", eightVertex, 1},
        {"attribute, 24 vertex read per position",
         "normal3f[] normals = " + numberedPairs(24, "(", ",0,1)") + " (interpolation = \"vertex\")\n", 2},
        {"attribute, 24 uniform refused",
         "normal3f[] normals = " + numberedPairs(24, "(", ",0,1)") + " (interpolation = \"uniform\")\n", 0},
        {"attribute, 5 refused", "normal3f[] normals = " + numberedPairs(5, "(", ",0,1)") + "\n", 0},
        {"primvar wins over the attribute",
         eightVertex + "normal3f[] primvars:normals = " + numberedPairs(24, "(", ",0,1)")
             + " (interpolation = \"faceVarying\")\n",
         2},
        {"a primvar that cannot be read still wins",
         eightVertex + "normal3f[] primvars:normals = [(0,0,1)] (interpolation = \"faceVarying\")\n"
                       "int[] primvars:normals:indices = [0, 5]\n",
         0},
    };
    for (Case const& c : cases) {
        Node const node = readMesh(std::string(cubeTopology) + c.attributes);
        // Normals that cannot be used do not cost the mesh its node; they are left out and the
        // rest is read.
        ASSERT_TRUE(node) << c.what;
        std::vector<Vec3f> const n = normals(node);
        ASSERT_EQ(n.size(), c.expect ? 24u : 0u) << c.what;
        for (std::size_t i = 0; i < n.size(); ++i)
            EXPECT_EQ(n[i][0], static_cast<float>(c.expect == 1 ? cubeIndices[i] : static_cast<int>(i))) << c.what;
    }
}

// Prepares a node under the id the reader will look for, filled with more than the new mesh has,
// to tell what is replaced from what stays.
TEST_F(MeshReader, FoundNodeIsWrittenOverAndItsChannelsRebuilt)
{
    Node const old = scene.createNode(String("mesh"), String("M"), String());
    // Three names against the one uv set to come: an appended or partly overwritten list would not
    // equal {"st"}.
    for (char const* name : {"x", "y", "z"})
        old[String("channels")].appendElement() = String(name);
    std::vector<Vec3f> const oldNormals(3, Vec3f{{0, 0, 1}});
    tq::BufRef ref;
    // The reference points into the vector's own memory and takes a plain pointer, hence the
    // const_cast. The vector is declared first and lives until the end of the test.
    ref.ptr = const_cast<Vec3f*>(oldNormals.data());
    ref.type = tq::DataType::Vec3f;
    ref.count = 3;
    ref.stride = sizeof(Vec3f);
    step(old)[String("normals")] = ref;
    // An attribute the mesh data does not supply; it has to survive the overwrite.
    old[String("custom")] = String("kept");

    // Starts false here, so the true below has to come from the reader finding the node.
    bool found = false;
    Node const node = readMesh(R"(
        point3f[] points = [(0,0,0), (1,0,0), (0,1,0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1)] (interpolation = "faceVarying"))",
                               &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(node, old);
    EXPECT_EQ(channels(node), (std::vector<std::string>{"st"}));
    // The new mesh has no normals, so the old buffer must be gone. Three old normals would
    // otherwise still match the three new corners in number.
    EXPECT_TRUE(normals(node).empty());
    EXPECT_EQ(points(node).size(), 3u);
    EXPECT_STREQ(node[String("custom")].asString().buf(), "kept");
    EXPECT_EQ(meshNodes(), 1u);
}

// A hook that reports failure and does not touch the node.
bool rejectMesh(tq::quelt_sdk::interfaces::INode*)
{
    return false;
}

// A failing optimiser costs an error line naming the prim path, but the node and its points are
// kept as written.
TEST_F(MeshReader, OptimiserFailureIsLoggedAndTheNodeKept)
{
    tq_test::LogCapture log;
    Node const node = readMesh("point3f[] points = [(0,0,0), (1,0,0), (0,1,0)]\n"
                               "int[] faceVertexCounts = [3]\nint[] faceVertexIndices = [0, 1, 2]",
                               nullptr, &rejectMesh);
    ASSERT_TRUE(node);
    EXPECT_TRUE(log.has(tq::LogType::Error, "USD: Failed to optimize mesh /M"));
    EXPECT_EQ(points(node).size(), 3u);
}

// The hook is a plain function pointer with no room for context, so what it received is passed to
// the test through this variable. It does not own the node.
tq::quelt_sdk::interfaces::INode* optimised = nullptr;

// Records its argument and reports success.
bool acceptMesh(tq::quelt_sdk::interfaces::INode* node)
{
    optimised = node;
    return true;
}

TEST_F(MeshReader, OptimiserGetsTheWrittenNode)
{
    tq_test::LogCapture log;
    // Cleared before the read, so the comparison below cannot be met by a pointer from an earlier
    // run.
    optimised = nullptr;
    Node const node = readMesh(cubeTopology, nullptr, &acceptMesh);
    ASSERT_TRUE(node);
    // Compares addresses: the hook must receive the very node that readMesh returns, not a copy.
    EXPECT_EQ(optimised, node.get());
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.all();
}

} // namespace
