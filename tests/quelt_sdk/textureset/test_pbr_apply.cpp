// Applying a resolved texture set to a material: the "pbr" material's
// overrides, the texture network of a "principled" or "uber" material, and
// the refusals.

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

using namespace nodelib_test;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::PbrTextureSet;
using tq::quelt_sdk::Scene;
namespace impl = tq::quelt_sdk::impl;

// A small set of definitions that keeps these tests independent of the core document. The names
// and nesting matter, because applyTo() finds its inputs by name, such as "color" inside "base".
// "orenNayar" is there as a material that gets refused.
char const* const kMaterialTypes = R"({
    "node": { "abstract": true },
    "texform": { "outputs": { "outUV": { "type": "vec3" } } },
    "fileTexture": {
        "inputs": {
            "dir": { "type": "string" }, "file": { "type": "string" }, "ext": { "type": "string" },
            "uvCoord": { "type": "vec3" }, "borderColor": { "type": "rgba" }, "invert": { "type": "bool" }
        },
        "outputs": { "outColor": { "type": "rgba" }, "outAverage": { "type": "real" }, "outAlpha": { "type": "real" } }
    },
    "normalMap": {
        "inputs": {
            "dir": { "type": "string" }, "file": { "type": "string" }, "ext": { "type": "string" },
            "uvCoord": { "type": "vec3" }, "flipGreen": { "type": "bool" }, "strength": { "type": "real", "value": 1 }
        },
        "outputs": { "outNormal": { "type": "vec3" } }
    },
    "bumpMap": {
        "inputs": {
            "dir": { "type": "string" }, "file": { "type": "string" }, "ext": { "type": "string" },
            "uvCoord": { "type": "vec3" }, "strength": { "type": "real", "value": 1 }
        },
        "outputs": { "outNormal": { "type": "vec3" } }
    },
    "principled": {
        "inputs": {
            "normal": { "type": "vec3" }, "opacity": { "type": "real" },
            "base": { "type": "object", "inputs": { "weight": { "type": "real" }, "color": { "type": "rgba" },
                      "metallic": { "type": "real" }, "metallicRoughness": { "type": "real" } } },
            "specular": { "type": "object", "inputs": { "weight": { "type": "real" }, "roughness": { "type": "real" },
                          "ior": { "type": "real" } } },
            "transmission": { "type": "object", "inputs": { "weight": { "type": "real" } } },
            "subsurface": { "type": "object", "inputs": { "weight": { "type": "real" }, "color": { "type": "rgba" } } }
        }
    },
    "pbr": {
        "inputs": {
            "dir": { "type": "string" }, "file": { "type": "string" }, "ext": { "type": "string" },
            "normalFlipGreen": { "type": "bool" },
            "overrides": { "type": "object", "inputs": { "color": { "type": "string" }, "normal": { "type": "string" } } }
        }
    },
    "orenNayar": { "inputs": { "color": { "type": "rgba" } } }
})";

// Normal maps are judged by their whole path, so the scratch folder's random
// name must not read as a DirectX or OpenGL marker itself ("dx", "gl" in any
// case): such a name would decide the green channel for every test here. Only
// the folder's own name is redrawn; the root is the machine's.
std::unique_ptr<TempDir> neutralScratch()
{
    // Only the last path component is checked, in lower case. The cast to unsigned char is needed
    // because tolower() is undefined for negative char values.
    auto reads = [](std::string const& path, char const* marker) {
        std::string name = fs::path(path).filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name.find(marker) != std::string::npos;
    };
    // The prefix "pbr" contains neither marker, so only the random part can cause a redraw. A name
    // ending in "aDx3", for example, is lowered to "adx3", contains "dx" and is drawn again.
    auto made = std::make_unique<TempDir>("pbr");
    while (reads(made->path(), "dx") || reads(made->path(), "gl"))
        made = std::make_unique<TempDir>("pbr");
    return made;
}

// Each test gets its own folder, scene and empty texture set. scratch must stay declared before
// dir, which is a reference into it.
struct Material : ::testing::Test {
    std::unique_ptr<TempDir> scratch = neutralScratch();
    TempDir const& dir = *scratch;
    Scene scene;
    // Only ".png" is given as an extension, so the test files all use it.
    PbrTextureSet set{new impl::PbrTextureSet(StringVector{".png"})};

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its types.
    void SetUp() override { ASSERT_TRUE(scene.parseDefs(String(kMaterialTypes))); }

    // Files of one set in the scratch folder; resolved from the first.
    void resolve(std::initializer_list<char const*> names)
    {
        // All files are written before resolving, because the set looks for the siblings of the
        // first one on disk. A single byte is enough, as the tests rely on names and existence,
        // not on image content.
        for (char const* name : names)
            writeFile(dir / name, "x");
        // A fatal assertion in a helper leaves only the helper, so the calling test goes on after
        // a failure here.
        ASSERT_GT(set.resolve(String((dir / *names.begin()).c_str()), Node()), 0u);
    }
    // Gives a null node when the name is not found, which the tests use to show that a node was
    // not made.
    Node node(char const* name) const { return scene.findNode(String(name)); }
    // Resolves symbolic links, so the expected paths also match where the temporary folder is
    // reached through one. It throws if the path does not exist.
    static std::string canonical(std::string const& path) { return fs::canonical(path).string(); }
    // Gives the node at the other end of a connection, or a null node for an unconnected input, so
    // a missing link shows up as a failed comparison.
    static Node feeder(Input const& input) { return input.output().isNull() ? Node() : input.output().node(); }
};

} // namespace

// Applying a set to a principled material builds one texform, one texture node for each usable map
// and the links between them. Applying another set then updates that network instead of building a
// second one.
TEST_F(Material, PrincipledGetsATextureNetwork)
{
    resolve({"brick_color.png", "brick_normal_gl.png"});
    ASSERT_TRUE(set.hasColor() && set.hasNormal());
    Node brick = scene.createNode(String("principled"), String("brick"), String());
    // Undo is switched on and cleared after the material exists, so the list checked below holds
    // only what applyTo() records.
    scene.enableUndo();
    scene.clearUndo();

    EXPECT_TRUE(set.applyTo(brick, false));

    Node const texform = node("brickTexform");
    Node const color = node("brick_colorTex");
    Node const normal = node("brick_normalTex");
    ASSERT_FALSE(texform.isNull() || color.isNull() || normal.isNull());
    EXPECT_EQ(std::string(texform.type().buf()), "texform");
    EXPECT_EQ(std::string(color.type().buf()), "fileTexture");
    EXPECT_EQ(std::string(normal.type().buf()), "normalMap");
    EXPECT_TRUE(node("brick_roughnessTex").isNull()); // no file, no node
    EXPECT_EQ(std::string(color.asPath().buf()), canonical(dir / "brick_color.png"));
    // Both maps take their coordinates from the same texform, so moving it moves the colour and
    // the normals together.
    EXPECT_EQ(feeder(color[String("uvCoord")]), texform);
    EXPECT_EQ(feeder(normal[String("uvCoord")]), texform);
    EXPECT_FALSE(normal[String("flipGreen")].asBool()); // an OpenGL map keeps its green

    // One colour node feeds both the base and the subsurface colour.
    EXPECT_EQ(feeder(brick[String("base")][String("color")]), color);
    EXPECT_EQ(feeder(brick[String("subsurface")][String("color")]), color);
    EXPECT_EQ(feeder(brick[String("normal")]), normal);
    EXPECT_FALSE(brick[String("opacity")].connected());
    // The definitions above give these inputs no value, so the numbers that are not zero were
    // written by applyTo().
    EXPECT_EQ(brick[String("base")][String("weight")].asReal(), 1.0);
    EXPECT_EQ(brick[String("base")][String("metallicRoughness")].asReal(), 75.0);
    EXPECT_EQ(brick[String("specular")][String("roughness")].asReal(), 50.0);
    EXPECT_EQ(brick[String("specular")][String("ior")].asReal(), 1.5);
    EXPECT_EQ(brick[String("subsurface")][String("weight")].asReal(), 0.0);

    StringVector const undo = scene.undoList();
    // All created nodes, links and values form a single undo step.
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(std::string(undo[0].buf()), "Undo PBR assignment");

    // A second set without a colour file reuses the nodes and cuts the colour.
    PbrTextureSet other{new impl::PbrTextureSet(StringVector{".png"})};
    std::string const second = dir.dir("second");
    writeFile(second + "/brick_rough_dx.png", "x");
    writeFile(second + "/brick_normal_dx.png", "x");
    // The count is 2 because the roughness and normal files are found; this folder has no colour
    // file.
    ASSERT_EQ(other.resolve(String((second + "/brick_rough_dx.png").c_str()), Node()), 2u);
    EXPECT_TRUE(other.applyTo(brick, false));
    EXPECT_EQ(node("brick_colorTex"), color); // left in the scene
    // Without a colour map the old link is cut, so the material does not keep showing the first
    // set's colour, but the texture node itself is not deleted.
    EXPECT_FALSE(brick[String("base")][String("color")].connected());
    // The same normal node is reused and its settings are rewritten: "brick_normal_dx.png"
    // contains "dx", so flipGreen changes from false to true.
    EXPECT_EQ(feeder(brick[String("normal")]), normal);
    EXPECT_TRUE(normal[String("flipGreen")].asBool()); // a DirectX map is flipped
}

// A "pbr" material gets no network: the file names go into its "overrides", and the green flip
// goes into its own "normalFlipGreen" input. The second argument of applyTo() decides whether the
// material's path is replaced as well.
TEST_F(Material, PbrMaterialRecordsItsOverrides)
{
    resolve({"brick_color.png", "brick_normal_dx.png"});
    Node pbr = scene.createNode(String("pbr"), String("p"), String());
    ASSERT_TRUE(pbr.setPath(String((dir / "elsewhere.png").c_str())));

    EXPECT_TRUE(set.applyTo(pbr, false));
    // With false the earlier path stays. Only the folder is made canonical here because
    // elsewhere.png does not exist and fs::canonical would throw on it.
    EXPECT_EQ(std::string(pbr.asPath().buf()), canonical(dir.path()) + "/elsewhere.png");
    // The overrides hold bare file names, without the folder.
    EXPECT_EQ(std::string(pbr[String("overrides")][String("color")].asString().buf()), "brick_color.png");
    EXPECT_EQ(std::string(pbr[String("overrides")][String("normal")].asString().buf()), "brick_normal_dx.png");
    EXPECT_TRUE(pbr[String("normalFlipGreen")].asBool());

    // With true the path becomes the file the set was resolved from.
    EXPECT_TRUE(set.applyTo(pbr, true));
    EXPECT_EQ(std::string(pbr.asPath().buf()), std::string(set.inputPath().buf()));
}

// Covers three refusals: a null material, which logs nothing, a material of the wrong type, and a
// set with nothing resolved. The set is empty throughout, so the type message for the orenNayar
// node also shows that the type is checked before the paths.
TEST_F(Material, RefusalsChangeNothing)
{
    Node oren = scene.createNode(String("orenNayar"), String("o"), String());
    scene.enableUndo();
    scene.clearUndo();
    unsigned long long const nodes = scene.nodeCount();
    LogCapture log;

    EXPECT_FALSE(set.applyTo(Node(), false));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(set.applyTo(oren, false));
    EXPECT_TRUE(log.has(tq::LogType::Error,
                        "Cannot apply PBR texture set to other than PBR, Uber, or Principled materials."));
    log.clear();

    Node brick = scene.createNode(String("principled"), String("brick"), String());
    // Cleared again so that creating the principled node cannot count as an undo entry of the
    // refused call.
    scene.clearUndo();
    EXPECT_FALSE(set.applyTo(brick, false)); // nothing resolved
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot apply PBR texture set with zero resolved paths."));
    // The one extra node is the principled material created above, not something applyTo() made.
    EXPECT_EQ(scene.nodeCount(), nodes + 1);
    EXPECT_TRUE(scene.undoList().empty());
}

// Both brick files exist and would be picked by name, so a result pointing elsewhere can come only
// from the overrides.
TEST_F(Material, OverridesOfAPbrMaterialWinOverTheFileNames)
{
    writeFile(dir / "brick_color.png", "x");
    writeFile(dir / "brick_normal.png", "x");
    writeFile(dir / "mine.png", "x");
    std::string const elsewhere = dir.dir("other") + "/paint.png";
    writeFile(elsewhere, "x");
    Node pbr = scene.createNode(String("pbr"), String("p"), String());
    Input overrides = pbr[String("overrides")];
    overrides[String("color")] = String(elsewhere.c_str()); // an existing file as it stands
    overrides[String("normal")] = String("mine.png");       // beside the resolved file

    String const from((dir / "brick_color.png").c_str());
    EXPECT_EQ(set.resolve(from, pbr), 2u);
    // A full path to an existing file is used exactly as written, while "mine.png" is joined to
    // the folder of the file being resolved.
    EXPECT_EQ(std::string(set.color().buf()), elsewhere);
    EXPECT_EQ(std::string(set.normal().buf()), canonical(dir.path()) + "/mine.png");

    // An override naming no file is kept but not counted.
    overrides[String("normal")] = String("gone.png");
    // The colour still counts, but gone.png does not, giving 1. hasNormal() stays true, and the
    // set does not go back to brick_normal.png even though that file exists.
    EXPECT_EQ(set.resolve(from, pbr), 1u);
    EXPECT_TRUE(set.hasNormal());
    // Without the node, or with one that has no overrides, the file names
    // decide; reading them makes no input.
    EXPECT_EQ(set.resolve(from, Node()), 2u);
    Node const plain = scene.createNode(String("principled"), String("q"), String());
    // Counted before and after, because looking up "overrides" on a material that lacks it must
    // not add the input.
    unsigned long long const inputs = plain.inputCount();
    EXPECT_EQ(set.resolve(from, plain), 2u);
    EXPECT_EQ(plain.inputCount(), inputs);
    EXPECT_EQ(std::string(set.color().buf()), canonical(dir / "brick_color.png"));
}

// The whole normal-map path is judged, directory included; an emission map
// feeds no node of a network.
TEST_F(Material, WholePathDecidesTheGreenChannelAndEmissionMakesNoNode)
{
    // The folder name "glazed" contains "gl" while "brick_normal.png" has no marker of its own, so
    // the folder decides and the green channel is left as it is.
    std::string const glazed = dir.dir("glazed");
    for (char const* name : {"brick_color.png", "brick_emission.png", "brick_normal.png"})
        writeFile(glazed + "/" + name, "x");
    // The emission file is resolved and counted, giving 3, even though applyTo() makes no node for
    // it.
    ASSERT_EQ(set.resolve(String((glazed + "/brick_color.png").c_str()), Node()), 3u);
    Node brick = scene.createNode(String("principled"), String("brick"), String());
    EXPECT_TRUE(set.applyTo(brick, false));
    Node const normal = node("brick_normalTex");
    ASSERT_FALSE(normal.isNull());
    EXPECT_FALSE(normal[String("flipGreen")].asBool());
    EXPECT_TRUE(node("brick_emissionTex").isNull());
}
