// Mesh validation: one row per rule in the order the rules run, with the
// exact text each reports; the required point count; the list form.

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/mesh/mesh_utils.h"
#include "tests/support/buffer_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using tq::BufRef;
using tq::DataType;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Scene;
using tq::quelt_sdk::getMeshMaxRequiredIndex;
namespace impl = tq::quelt_sdk::impl;

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper. The test
// is marked as failed, but the caller runs on with the buffer not stored.
template <class T>
void store(Input input, DataType type, std::vector<T> const& values)
{
    ASSERT_TRUE(tq_test::storeBuffer(input, type, values));
}

// The expected texts depend on how many elements a buffer holds, not on their values, so one
// constant will do. Four Pos3f points take floats(12).
std::vector<float> floats(std::size_t n)
{
    return std::vector<float>(n, 0.5f);
}

// The counts of points, normals, UVs and tangents of one step.
struct Counts {
    // The defaults give the four points that the quad 0, 1, 2, 3 needs. Counts{4, 0, 8, 4} reads
    // as 4 points, no normals, 8 UVs and 4 tangents.
    std::size_t points = 4, normals = 0, uvs = 0, tangents = 0;
};

// Public, so that the lambdas of the case table can use the helpers.
class MeshCheck : public ::testing::Test {
public:
    // gtest builds a new fixture for each test, so each test starts with its own scene and node
    // names may repeat between tests.
    void SetUp() override { ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only"))); }

    // A mesh of one quad over four points, with the given steps.
    Node mesh(char const* name, std::vector<Counts> const& steps = {Counts{}})
    {
        Node node = scene.createNode(String("mesh"), String(name), String());
        store(node.input(String("polygons")), DataType::UInt32, std::vector<std::uint32_t>{0, 1, 2, 3});
        Input array = node.input(String("steps"));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Elements the array already has are filled first, and only then are new ones
            // appended. Appending alone would leave an existing first step without points, and the
            // check would stop there.
            Input step = i < array.inputCount() ? array.input(static_cast<unsigned long long>(i)) : array.appendElement();
            store(step.input(String("points")), DataType::Pos3f, floats(3 * steps[i].points));
            // A count of zero stores nothing, so the check meets a step where this attribute was
            // never set, and that is allowed.
            if (steps[i].normals)
                store(step.input(String("normals")), DataType::Vec3f, floats(3 * steps[i].normals));
            if (steps[i].uvs)
                store(step.input(String("uvs")), DataType::Vec2f, floats(2 * steps[i].uvs));
            if (steps[i].tangents)
                store(step.input(String("tangents")), DataType::Vec4f, floats(4 * steps[i].tangents));
        }
        return node;
    }

    // Puts another "steps" input in place of the one the node came with. The old one is removed
    // first so that the name is free for an input of another type. With array set, type is the
    // element type; without it, elements must be 0 because a scalar has nothing to append to.
    static void replaceSteps(Node& node, AttrType type, bool array, int elements)
    {
        ASSERT_TRUE(node.removeInput(String("steps")));
        Input steps = array ? node.createArray(String("steps"), type) : node.createInput(String("steps"), type);
        for (int i = 0; i < elements; ++i)
            ASSERT_FALSE(steps.appendElement().isNull());
    }

    Scene scene;
};

TEST_F(MeshCheck, EachRuleInOrderWithItsText)
{
    // The node is built by a function, so it is made in this test's scene when the loop reaches
    // its row. An empty text means the mesh passes.
    struct Case {
        char const* name;
        std::function<Node(MeshCheck&)> make;
        char const* text;
    };
    // The UV rows rest on four required points. 68 UVs make 68 / 4 = 17 channels and are refused,
    // 64 make 16 and pass, and 9 make 2 with one left over. Tangents are measured against the
    // channels: 8 UVs ask for 8 tangents, so 4 are too few, while without UVs a single tangent
    // passes.
    Case const cases[] = {
        {"not a mesh", [](MeshCheck& t) { return t.scene.createNode(String("sphere"), String("ball"), String()); },
         "Node 'ball': Node::checkMesh() reports this is a 'sphere' node, not a mesh."},
        // A proxy shape is not validated, even with nothing to draw; nor is a
        // value that is not exactly "mesh".
        {"proxy shape",
         [](MeshCheck& t) {
             Node m = t.mesh("box");
             m.input(String("renderAs")).setString(String("box"));
             m.input(String("polygons")).setBuffer(BufRef());
             replaceSteps(m, AttrType::Object, true, 0);
             return m;
         },
         ""},
        {"capital Mesh",
         [](MeshCheck& t) {
             Node m = t.mesh("capital");
             m.input(String("renderAs")).setString(String("Mesh"));
             replaceSteps(m, AttrType::Object, true, 0);
             return m;
         },
         ""},
        {"no steps",
         [](MeshCheck& t) {
             Node m = t.mesh("stepless");
             m.removeInput(String("steps"));
             return m;
         },
         "Mesh 'stepless' has no steps array."},
        {"steps not an array",
         [](MeshCheck& t) {
             Node m = t.mesh("scalar");
             replaceSteps(m, AttrType::Real, false, 0);
             return m;
         },
         "Mesh 'scalar' steps input is not an array."},
        // Before the polygons are looked at.
        {"no elements",
         [](MeshCheck& t) {
             Node m = t.mesh("bare");
             replaceSteps(m, AttrType::Object, true, 0);
             m.input(String("polygons")).setBuffer(BufRef());
             return m;
         },
         "Mesh 'bare' steps array has no elements."},
        {"empty polygons",
         [](MeshCheck& t) {
             Node m = t.mesh("faceless");
             m.input(String("polygons")).setBuffer(BufRef());
             return m;
         },
         "Mesh 'faceless': polygons buffer is empty."},
        {"index wraps the count",
         [](MeshCheck& t) {
             Node m = t.mesh("wraps");
             // The required count is the largest index plus one in 32 bits: 4294967295 + 1 wraps
             // to 0, which is reported as having no indices.
             store(m.input(String("polygons")), DataType::Vec4u, std::vector<std::uint32_t>{0, 1, 4294967295u, 2});
             return m;
         },
         "Mesh 'wraps': has zero indices."},
        {"null step",
         [](MeshCheck& t) {
             Node m = t.mesh("nothing");
             replaceSteps(m, AttrType::Null, true, 1);
             return m;
         },
         "Mesh 'nothing': step 0 is null."},
        {"step not an object",
         [](MeshCheck& t) {
             Node m = t.mesh("numbers");
             replaceSteps(m, AttrType::Real, true, 1);
             return m;
         },
         "Mesh 'numbers': step 0 is not an object."},
        {"second step short of points", [](MeshCheck& t) { return t.mesh("short", {Counts{}, Counts{3}}); },
         "Mesh 'short': step 1 has too few points: 3 (need 4)."},
        {"short of normals", [](MeshCheck& t) { return t.mesh("normals", {Counts{4, 2}}); },
         "Mesh 'normals': step 0 has too few normals: 2 (need 4)."},
        {"short of tangents", [](MeshCheck& t) { return t.mesh("tangents", {Counts{4, 0, 8, 4}}); },
         "Mesh 'tangents': step 0 has too few tangents: 4 (need: 8)."},
        {"17 UV channels", [](MeshCheck& t) { return t.mesh("channels", {Counts{4, 0, 68}}); },
         "Mesh 'channels' has too many (17) UV channels on step 0 (only 16 allowed)."},
        {"16 UV channels", [](MeshCheck& t) { return t.mesh("sixteen", {Counts{4, 4, 64, 64}}); }, ""},
        // Two channels; the ninth UV is ignored.
        {"surplus UV", [](MeshCheck& t) { return t.mesh("surplus", {Counts{4, 0, 9}}); }, ""},
        {"bare points", [](MeshCheck& t) { return t.mesh("bare points"); }, ""},
        {"no UVs, any tangents", [](MeshCheck& t) { return t.mesh("loose", {Counts{4, 0, 0, 1}}); }, ""},
    };
    for (Case const& c : cases) {
        Node const node = c.make(*this);
        EXPECT_EQ(std::string(impl::checkMesh(node).buf()), c.text) << c.name;
        // The node's own check and the public handle say the same.
        EXPECT_EQ(std::string(node.checkMesh().buf()), c.text) << c.name;
    }
}

TEST_F(MeshCheck, EmptyHandles)
{
    // The free function treats an empty handle as a node with an empty name and type and reports
    // it, while the handle's own method returns an empty text.
    EXPECT_EQ(std::string(impl::checkMesh(Node()).buf()),
              "Node '': Node::checkMesh() reports this is a '' node, not a mesh.");
    EXPECT_TRUE(Node().checkMesh().isEmpty());
    EXPECT_EQ(getMeshMaxRequiredIndex(Node()), 0u);
}

TEST_F(MeshCheck, RequiredPointCountScansWholePolygons)
{
    // The count is the largest index plus one, taken over whole polygons of four 32-bit values, 16
    // bytes each. {0, 1, 2, 2} gives 2 + 1 = 3. With no whole polygon the largest index stays 0,
    // so the answer is 1. In the ten-value row 40 / 16 leaves two polygons, whose largest index 7
    // gives 8.
    struct Case {
        char const* what;
        DataType type;
        std::vector<std::uint32_t> values;
        std::uint32_t required;
    } const cases[] = {
        {"one triangle", DataType::Vec4u, {0, 1, 2, 2}, 3},
        {"no polygon", DataType::Vec4u, {}, 1},
        {"largest index 4294967295", DataType::Vec4u, {7, 4294967295u, 0, 0}, 0},
        // Forty bytes hold two polygons; the last two values are not scanned.
        {"ten UInt32 values", DataType::UInt32, {0, 1, 2, 2, 5, 6, 7, 7, 90, 91}, 8},
        // Twelve bytes hold no polygon.
        {"one Vec3u", DataType::Vec3u, {40, 41, 42}, 1},
    };
    for (Case const& c : cases) {
        Node m = mesh(c.what);
        // Replaces the quad that mesh() has stored.
        store(m.input(String("polygons")), c.type, c.values);
        EXPECT_EQ(getMeshMaxRequiredIndex(m), c.required) << c.what;
    }
    // A node of another type gives 0, unlike a mesh without polygons, which gives 1.
    EXPECT_EQ(getMeshMaxRequiredIndex(scene.createNode(String("sphere"), String("ball"), String())), 0u);

    Node vec3u = mesh("vec3u");
    // Three values are stored, but 12 bytes are less than one polygon, so the check calls the
    // buffer empty.
    store(vec3u.input(String("polygons")), DataType::Vec3u, std::vector<std::uint32_t>{0, 1, 2});
    EXPECT_EQ(std::string(impl::checkMesh(vec3u).buf()), "Mesh 'vec3u': polygons buffer is empty.");
}

TEST_F(MeshCheck, ListKeepsTheProblemsInOrder)
{
    Node const good = mesh("good");
    Node const second = mesh("second", {Counts{2}});
    Node const third = scene.createNode(String("sphere"), String("third"), String());
    std::vector<std::string> texts;
    // A valid mesh adds no entry, so positions in the result do not match positions in the node
    // list; only the name in the text tells which node is meant.
    for (String const& text : impl::checkMeshes(NodeVector{good, second, third}))
        texts.push_back(text.buf());
    EXPECT_EQ(texts, (std::vector<std::string>{"Mesh 'second': step 0 has too few points: 2 (need 4).",
                                               "Node 'third': Node::checkMesh() reports this is a 'sphere' node, "
                                               "not a mesh."}));
    EXPECT_TRUE(impl::checkMeshes(NodeVector{good}).empty());
}

// The check reads without adding inputs, so it may run beside writers of
// other nodes: a step without normals, UVs or tangents gains none.
TEST_F(MeshCheck, AddsNoInput)
{
    Node m = scene.createNode(String("mesh"), String("plain"), String());
    store(m.input(String("polygons")), DataType::Vec4u, std::vector<std::uint32_t>{0, 1, 2, 2});
    // The first step is fetched without an append, so the test relies on a new mesh node having
    // one.
    Input step = m.input(String("steps")).input(0ull);
    // Nine floats are three points, just enough for the largest index 2.
    store(step.input(String("points")), DataType::Pos3f, floats(9));
    // The counts are taken after the stores, because the setup itself may add inputs; from here on
    // only the check could change them.
    unsigned long long const members = step.inputCount();
    unsigned long long const inputs = m.inputs().size();
    EXPECT_TRUE(impl::checkMesh(m).isEmpty());
    EXPECT_EQ(step.inputCount(), members);
    EXPECT_EQ(m.inputs().size(), inputs);
}

} // namespace
