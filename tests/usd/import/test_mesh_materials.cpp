// The mesh reader's material steps: the whole-mesh binding on the mesh's
// transform node and the per-face materials of its GeomSubsets. The
// translation is stood in for and counted through the importer's material
// seam, and material nodes are told apart by identity, whatever
// readMaterial makes of them.

#include "walk_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/log_capture.h"

#include <map>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using usd_import_test::ImporterUsdTest;

// Each material but Bare has one preview surface. Green sits in a second Looks scope below /Scene,
// so that a custom binding written as /World/Looks/Green can be seen to arrive at
// /Scene/Looks/Green.
char const looks[] = R"(
def Scope "Looks" {
    def Material "Main" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Red" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Blue" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Glow" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
    def Material "Bare" {}
}
def Scope "Scene" { def Scope "Looks" {
    def Material "Green" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" } }
} }
)";

// Two quads and two triangles, 4 + 4 + 3 + 3 = 14 indices. The faces are numbered 0 to 3, which is
// the range the subsets below draw on.
char const quads[] = R"(
        point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0), (2,0,0), (2,1,0)]
        int[] faceVertexCounts = [4, 4, 3, 3]
        int[] faceVertexIndices = [0,1,2,3, 1,4,5,2, 0,1,2, 0,2,3]
)";

// A subset of faces bound by its relationship (or by the extra lines).
std::string subset(char const* name, char const* indices, char const* binding, char const* elementType = "face")
{
    // The arguments are pasted into the layer text as they are: indices is a usda array such as
    // "[0, 1]", and binding holds whole lines, or nothing for a subset without a material.
    return std::string("    def GeomSubset \"") + name + "\" {\n        uniform token elementType = \"" + elementType +
           "\"\n        uniform token familyName = \"materialBind\"\n        int[] indices = " + indices + "\n" +
           binding + "\n    }\n";
}

// Keeps one importer for all reads of a test, so materials registered by the first read are still
// known to the next, and the call counts run on between them.
class MeshMaterials : public ImporterUsdTest {
protected:
    // Reads /M of a stage of the looks and the mesh body below the given
    // parent (its transform node) with the material in force.
    Node read(std::string const& meshBody, Node parent, Node inForce = Node())
    {
        // Only the first read builds the stage, so meshBody is ignored from the second on. Later
        // calls pass "" and read the same mesh again. A test that creates the importer itself gets
        // its own stage used here.
        if (!imp) {
            s = stage(std::string(looks) + "def Mesh \"M\" {\n" + quads + meshBody + "}\n");
            EXPECT_TRUE(s);
            imp = importer();
            imp->stage = s;
            // The root id is put in front of prim paths to form the material keys: /Looks/Main is
            // kept under "R/Looks/Main". material() builds the same key.
            imp->rootId = String("R");
            imp->materialBindingPurposes = tq::StringVector{String("full"), String("preview"), String()};
            usd_import_test::countMaterials(*imp, calls);
        }
        ImporterUsd::TraversalInfo info;
        // The material the walk would have bound further up; a null node means that none is in
        // force.
        info.material = inForce;
        return imp->readMesh(nullptr, info, parent, s->GetPrimAtPath(tq::usd::SdfPath("/M")), String("M"),
                             String("M"), String("/M"));
    }
    Node transform(char const* name) { return scene.createNode(String("xform"), String(name), String()); }
    // Looks the node up in the importer's own table, without causing a translation. Gives a null
    // node for a material that was not registered.
    Node material(char const* path) const
    {
        auto const* entry = imp->materials.findNode(String((std::string("R") + path).c_str()));
        return entry ? entry->value : Node();
    }
    static Node boundTo(Node xf) { return xf[String("material")].asNode(); }
    static Input element(Node xf, unsigned long long i) { return xf[String("materials")][i]; }
    // Reads the face indices as unsigned 32-bit numbers, so an authored -1 comes back as
    // 4294967295.
    static std::vector<unsigned> indices(Input e)
    {
        tq::BufRefT<std::uint32_t> const view = e[String("indices")].asBufferT<std::uint32_t>();
        std::vector<unsigned> out;
        for (std::uint64_t i = 0; i < view.size(); ++i)
            out.push_back(view[i]);
        return out;
    }

    tq::usd::UsdStageRefPtr s;
    // Null until the first read or until a test fills it; that is what read() goes by.
    std::unique_ptr<ImporterUsd> imp;
    // Translation requests per material path, without the root id. A path that was never asked for
    // has no entry, so at() on it throws and fails the test.
    std::map<std::string, int> calls;
};

// Three reads of one mesh: with a transform, with the material already in force, and without a
// transform. The count for Main stays at 1 over the first two.
TEST_F(MeshMaterials, TheWholeMeshBindingGoesOnTheTransformUnlessItIsInForce)
{
    Node const xf = transform("M_xf");
    ASSERT_TRUE(read("    rel material:binding = </Looks/Main>\n", xf));
    Node const main = material("/Looks/Main");
    ASSERT_TRUE(main);
    EXPECT_EQ(boundTo(xf), main);
    EXPECT_EQ(calls.at("/Looks/Main"), 1);

    // In force already (the walk bound it): the transform is left alone.
    Node const other = transform("Other_xf");
    // An unrelated node is put on the transform first. If the reader bound Main again, or cleared
    // the input, the comparison with stale would tell.
    Node const stale = scene.createNode(String("lambert"), String("stale"), String());
    other[String("material")] = stale;
    read("", other, main);
    EXPECT_EQ(boundTo(other), stale);
    EXPECT_EQ(calls.at("/Looks/Main"), 1);

    // No transform: nothing is resolved at all.
    calls.clear();
    // The mesh node is still returned; a missing transform stops the material steps and not the
    // reading.
    EXPECT_TRUE(read("", Node()));
    EXPECT_TRUE(calls.empty());
}

// Bare resolves to a prim but yields no node. Both reads go through the same importer, and just
// the flag changes between them.
TEST_F(MeshMaterials, AMaterialWithoutANodeIsSilentUnlessMissingOnesAreReported)
{
    Node const xf = transform("M_xf");
    tq_test::LogCapture log;
    read("    rel material:binding = </Looks/Bare>\n", xf);
    EXPECT_FALSE(boundTo(xf));
    EXPECT_FALSE(log.contains("Failed to find bound material")) << log.all();
    imp->reportMissingMaterials = true;
    read("", xf);
    // The message names the key with the root id in front, not the bare prim path.
    EXPECT_TRUE(log.has(tq::LogType::Warning, "USD: Failed to find bound material for path R/Looks/Bare"));
    // Asked again each time, as nothing was kept.
    EXPECT_EQ(calls.at("/Looks/Bare"), 2);
}

// Eight subsets give six elements: Edges is not made of faces and Unbound has no material, so
// neither takes a place. Where a subset has both a custom token and a relationship, the token
// decides, and of the two targets of B the first is used.
TEST_F(MeshMaterials, SubsetsFillTheTransformsFaceMaterialsInOrder)
{
    std::string const body = std::string("    rel material:binding = </Looks/Main>\n") +
                             subset("A", "[0, 1]", "        rel material:binding = </Looks/Red>") +
                             subset("Edges", "[0]", "        rel material:binding = </Looks/Red>", "edge") +
                             subset("B", "[2, -1]", "        rel material:binding = [</Looks/Blue>, </Looks/Red>]") +
                             subset("MainToo", "[3]", "        rel material:binding = </Looks/Main>") +
                             subset("Renamed", "[1]", "        custom token kx:material:binding = \"/World/Looks/Green\"\n"
                                                      "        rel material:binding = </Looks/Red>") +
                             subset("Direct", "[0]", "        custom token kx:material:binding = \"/Looks/Blue\"\n"
                                                     "        rel material:binding = </Looks/Red>") +
                             subset("Nowhere", "[2]", "        rel material:binding = </Looks/Missing>") +
                             subset("Unbound", "[3]", "");
    Node const xf = transform("M_xf");
    ASSERT_TRUE(read(body, xf));
    Node const main = material("/Looks/Main");
    Node const red = material("/Looks/Red");
    Node const blue = material("/Looks/Blue");
    Node const green = material("/Scene/Looks/Green");
    ASSERT_TRUE(red && blue && green);

    struct Expected {
        Node material;
        std::vector<unsigned> indices;
    };
    // MainToo and Nowhere both keep their faces with a null material, the one because Main is
    // already bound to the whole mesh, the other because its target does not exist.
    std::vector<Expected> const expected = {
        {red, {0, 1}}, {blue, {2, 4294967295u}}, {Node(), {3}}, {green, {1}}, {blue, {0}}, {Node(), {2}},
    };
    ASSERT_EQ(xf[String("materials")].inputCount(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(element(xf, k)[String("material")].asNode(), expected[k].material) << k;
        EXPECT_EQ(indices(element(xf, k)), expected[k].indices) << k;
    }
    // The subset that names Main again does not disturb the binding of the whole mesh.
    EXPECT_EQ(boundTo(xf), main);
    // Each material once, the relationship behind a custom binding unread.
    EXPECT_EQ(calls, (std::map<std::string, int>{
                         {"/Looks/Main", 1}, {"/Looks/Red", 1}, {"/Looks/Blue", 1}, {"/Scene/Looks/Green", 1}}));

    // The same transform again: [0] is written over, the rest appended.
    read("", xf);
    // The second read writes six elements, one over [0] and five at the end: 2 * 6 - 1 = 11. The
    // appended ones begin with B, so the element at 6 is blue.
    EXPECT_EQ(xf[String("materials")].inputCount(), 2 * expected.size() - 1);
    EXPECT_EQ(element(xf, 0)[String("material")].asNode(), red);
    EXPECT_EQ(element(xf, expected.size())[String("material")].asNode(), blue);
}

// The number in the warning counts all subsets of the mesh, while the elements count just those
// accepted as faces. Lit is therefore subset 3 but element 1.
TEST_F(MeshMaterials, EmitterSubsetsAreRefusedAtTheirPositionInTheFullList)
{
    std::string const body = subset("Edges", "[0]", "        rel material:binding = </Looks/Red>", "edge") +
                             subset("Off", "[0]", "        rel material:binding = </Looks/Red>", "point") +
                             subset("A", "[0]", "        rel material:binding = </Looks/Red>") +
                             subset("Lit", "[1, 2]", "        rel material:binding = </Looks/Glow>");
    Node const xf = transform("M_xf");
    s = stage(std::string(looks) + "def Mesh \"M\" {\n" + quads + body + "}\n");
    ASSERT_TRUE(s);
    // The importer is set up here and not by read(), because the emitter has to be in its table
    // before the first read.
    imp = importer();
    imp->stage = s;
    imp->rootId = String("R");
    imp->materialBindingPurposes = tq::StringVector{String("full"), String("preview"), String()};
    usd_import_test::countMaterials(*imp, calls);
    Node const glow = scene.createNode(String("emitter"), String("glow"), String());
    // Registered under the key the binding of Lit resolves to, so the reader meets an emitter
    // instead of translating Glow.
    imp->materials.set(String("R/Looks/Glow"), glow);
    tq_test::LogCapture log;
    read("", xf);
    EXPECT_TRUE(log.has(tq::LogType::Warning,
                        "USD: Skipping unsupported assignment of emitter 'glow' to geom subset 3 of '/M'."));
    ASSERT_EQ(xf[String("materials")].inputCount(), 2u);
    // Refusing the emitter leaves the element in place with its faces and no material.
    EXPECT_FALSE(element(xf, 1)[String("material")].asNode());
    EXPECT_EQ(indices(element(xf, 1)), (std::vector<unsigned>{1, 2}));
}

} // namespace
