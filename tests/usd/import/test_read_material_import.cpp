// Materials through the prim walk: however many meshes and subsets bind a
// material, and whether anything binds it at all, it is translated into one
// set of nodes and kept under one key.

#include "walk_test_support.h"

#include <string>

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using usd_import_test::WalkTest;

// Three ways to be bound: "Shared" by two meshes, "Other" only by a face subset, "Unbound" by
// nothing. TRIANGLES and the NETWORK_ markers are filled in by the test, since every material
// needs connection paths of its own.
char const boundStage[] = R"(
def Xform "World" {
    def Mesh "A" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
        TRIANGLES
        rel material:binding = </Looks/Shared>
    }
    def Mesh "B" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
        TRIANGLES
        rel material:binding = </Looks/Shared>
        def GeomSubset "Part" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
            uniform token elementType = "face"
            uniform token familyName = "materialBind"
            int[] indices = [1]
            rel material:binding = </Looks/Other>
        }
    }
}
def Scope "Looks" {
    def Material "Shared" { NETWORK_Shared }
    def Material "Other" { NETWORK_Other }
    def Material "Unbound" { NETWORK_Unbound }
}
)";

// A preview surface fed by one texture.
char const network[] = R"(
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </Looks/NAME/Tex.outputs:rgb>
        }
        def Shader "Tex" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @base.png@
            float3 outputs:rgb
        }
)";

// A square made of two triangles, so the subset's index 1 names the second face and leaves face 0
// to the mesh's own binding.
char const triangles[] = R"(
        point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]
        int[] faceVertexCounts = [3, 3]
        int[] faceVertexIndices = [0,1,2, 0,2,3]
)";

// Works on its own copy of the text and searches from the start each time. The replacement must
// not contain the mark, and the mark must not be empty, or the loop would never end.
std::string replaced(std::string text, std::string const& mark, std::string const& by)
{
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), by);
    return text;
}

class MaterialImport : public WalkTest {
protected:
    // Adds up the buckets instead of looking up known keys, so a material stored a second time
    // under an unexpected key would show.
    std::size_t entries() const
    {
        std::size_t n = 0;
        for (unsigned b = 0; b < tq::ds::HashMap<String, Node>::bucketCount; ++b)
            n += imp->materials.bucket(b).size();
        return n;
    }
    // Keys here begin with "R", as in "R/Looks/Shared". An absent key and a stored empty node both
    // come back as an empty node, so the test asserts on the result before comparing.
    Node material(char const* path) const
    {
        auto const* entry = imp->materials.findNode(String((std::string("R") + path).c_str()));
        return entry ? entry->value : Node();
    }
    std::size_t count(char const* type) const { return scene.nodes(String(type), false).size(); }
};

// Five facts have to agree: the number of keys, distinct nodes per prim, one set of nodes each,
// nodes findable in the scene, and the meshes pointing at those same nodes.
TEST_F(MaterialImport, EachMaterialIsTranslatedOnceWhateverBindsIt)
{
    std::string body = replaced(boundStage, "TRIANGLES", triangles);
    // The inner call runs first and puts the material's name into the connection path, giving
    // </Looks/Shared/Tex.outputs:rgb> for "Shared". Without it the diffuse colour would point at a
    // prim that doesn't exist.
    for (char const* name : {"Shared", "Other", "Unbound"})
        body = replaced(body, std::string("NETWORK_") + name, replaced(network, "NAME", name));
    walk(body);
    ASSERT_TRUE(imp);
    EXPECT_EQ(entries(), 3u);
    Node const shared = material("/Looks/Shared");
    Node const other = material("/Looks/Other");
    Node const unbound = material("/Looks/Unbound");
    ASSERT_TRUE(shared);
    ASSERT_TRUE(other);
    ASSERT_TRUE(unbound);
    EXPECT_NE(shared, other);
    EXPECT_NE(shared, unbound);
    EXPECT_NE(other, unbound);
    // One material node and one texture per material prim.
    EXPECT_EQ(count("material"), 3u);
    EXPECT_EQ(count("fileTexture"), 3u);
    for (Node const& m : {shared, other, unbound})
        EXPECT_EQ(scene.findNode(m.id()), m);
    EXPECT_STREQ(shared.displayName().buf(), "Shared");
    // The meshes' transforms point at the stored nodes.
    EXPECT_EQ(node("R_World_A_xf")[String("material")].asNode(), shared);
    // B's own transform keeps the mesh's binding even though its subset is bound to "Other".
    EXPECT_EQ(node("R_World_B_xf")[String("material")].asNode(), shared);
}

} // namespace
