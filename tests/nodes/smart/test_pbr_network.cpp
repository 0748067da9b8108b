// The pbr material's hidden network as golden tables: which texture and
// material nodes each texture set makes, the workflow it picks, the coat
// over the specularity, the mapping the textures share, the user's own
// textures as channels, the colour transform and occlusion, and the root
// blend with its opacity, normal and bevel.

#include "nodes/smart/pbr_network.h"
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"
#include "tests/nodes/smart/pbr_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

using namespace pbr_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;
namespace nodes = tq::nodes;

// What an input is connected to ("node.output"), "" when it is not, as the
// snapshot shows it.
std::string link(Snapshot const& net, std::string const& key)
{
    // A snapshot text reads "stored <- node.output" when the input is connected. From "100 <-
    // p_metallicTex.outAlpha" this returns "p_metallicTex.outAlpha", skipping the four characters
    // of the arrow. "<absent>" is passed through, so that a missing node cannot pass for an
    // unconnected input.
    std::string const text = lookUp(net, key);
    std::size_t const arrow = text.find(" <- ");
    return text == "<absent>" ? text : arrow == std::string::npos ? "" : text.substr(arrow + 4);
}

// The tables name hidden nodes of the pbr node "p"; another node's rows
// read with its own id.
std::string named(std::string const& id, std::string const& text)
{
    // With the id "set0x", "p_blendMat" becomes "set0x_blendMat". Texts that do not begin with
    // "p_", such as "layer" or "62.5", stay as they are, and the id "p" changes nothing.
    return text.rfind("p_", 0) == 0 ? id + text.substr(1) : text;
}

// The stored value of an input, whatever it is connected to.
std::string value(Snapshot const& net, std::string const& key)
{
    // Without an arrow find returns npos, and substr then yields the whole text. From "100 <-
    // p_metallicTex.outAlpha" this returns "100".
    std::string const text = lookUp(net, key);
    return text.substr(0, text.find(" <- "));
}

using Part = std::string (*)(Snapshot const&, std::string const&);

// Checks every row through the given reader, link or value, and goes on after a mismatch. The
// whole network is printed at most once per call, after the rows, because a single wrong row
// seldom shows what was built instead.
void expectParts(Part part, Snapshot const& net, std::vector<Row> const& rows, std::string const& id)
{
    bool all = true;
    for (Row const& row : rows) {
        std::string const got = part(net, row.key);
        EXPECT_EQ(got, named(id, row.expected)) << row.key;
        all = all && got == named(id, row.expected);
    }
    if (!all)
        ADD_FAILURE() << "the network of " << id << ":\n" << network_snapshot::print(net);
}

void expectLinks(Snapshot const& net, std::vector<Row> const& rows, std::string const& id = "p")
{
    expectParts(&link, net, rows, id);
}

void expectValues(Snapshot const& net, std::vector<Row> const& rows, std::string const& id = "p")
{
    expectParts(&value, net, rows, id);
}

class PbrNetwork : public PbrScene {
protected:
    Snapshot prep()
    {
        // A failed Prep is reported without ending the test, so the snapshot still shows how far
        // the network got.
        EXPECT_TRUE(p.nodePrep());
        return snapshot(p);
    }

    // A set of "wood_<keyword>.png" files in a folder of its own, named on
    // the node by its first file.
    void useSet(std::vector<char const*> const& keywords, Node node = Node())
    {
        // The running number gives each set a folder of its own; files of two sets in one folder
        // would be grouped together, since they all begin with "wood_".
        std::string const folder = "set" + std::to_string(sets++);
        dir.dir(folder);
        std::string first;
        for (char const* keyword : keywords) {
            std::string const file = folder + "/wood_" + keyword + ".png";
            files({file.c_str()});
            // The first keyword's file becomes the path, so the order of the keywords matters only
            // for which file names the set.
            if (first.empty())
                first = dir / file;
        }
        // A null node stands for the fixture's p. A failure here leaves this helper but not the
        // test that called it, as ASSERT macros return from the current function only.
        ASSERT_TRUE((node.isNull() ? p : node).setPath(String(first.c_str())));
    }

    int sets = 0;
};

// A set is a group of at least two images, so a set of one channel comes
// with an emission image, which builds nothing.
struct Composition {
    // A row's key is a hidden node's name without its owner's id, followed by an input. The name
    // alone gives the node's type, or "<absent>" when the node was not made. One input may appear
    // in both lists: values holds its stored value and links its connection, where "" means
    // unconnected.
    char const* name;
    std::vector<char const*> keywords;
    std::vector<Row> values;
    std::vector<Row> links;
};

// Metallic decides the workflow when present: specular and glossiness then connect to nothing.
// Without it, specular and glossiness drive the conductor and leave the plastic's reflectance
// unconnected. Colour with roughness makes a conductor too, but its slot in the blend stays empty
// at opacity 0. The blend keeps three slots in a fixed order, which is conductor, subsurface,
// plastic.
TEST_F(PbrNetwork, EachSetMakesItsNodesAndWorkflow)
{
    // Where no texture drives the coat, its numbers follow from the specularity. At 0.5 the
    // opacity is 25 + 75 * 0.5 = 62.5, the roughness 45 * (1 - 0.5) = 22.5 and the index 1 + 0.5 =
    // 1.5. A normal map wins over a bump map for the plastic's normal, and a displacement serves
    // when it stands alone. Occlusion multiplies the colour, so without a colour it makes no blend
    // and its texture stays unused.
    std::vector<Composition> const table = {
        {"color",
         {"color", "emission"},
         {{"_colorTex", "fileTexture"},
          {"_colorTex strictAlpha", "false"},
          {"_colorTex file", "wood_color"},
          {"_colorTex borderColor", "(0.5, 0.5, 0.5, 0)"},
          {"_metallicMat", "<absent>"},
          {"_subsurfaceMat", "<absent>"},
          {"_roughnessTex", "<absent>"},
          {"_specularLayer", "layer"},
          {"_specularLayer surfaceOpacity", "62.5"},
          {"_specularLayer roughness", "22.5"},
          {"_specularLayer ior", "1.5"},
          {"_specularLayer mediumOpacity", "inherit"},
          {"_specularLayer multiScattering", "false"},
          {"_specularLayer transmittance", "(1, 1, 1, 1)"},
          {"_plasticMat", "orenNayar"},
          {"_plasticMat gd", "0"},
          {"_plasticMat layer", "p_specularLayer"},
          {"_blendMat", "blendMaterial"},
          {"_blendMat mixing", "ordered"},
          {"_blendMat materials.count", "3"},
          {"_blendMat materials[0].material", ""},
          {"_blendMat materials[2].material", "p_plasticMat"},
          {"_blendMat materials[2].opacity", "100"}},
         {{"_plasticMat reflectance", "p_colorTex.outColor"},
          {"_specularLayer surfaceOpacity", ""},
          {"_specularLayer roughness", ""}}},
        {"color, roughness",
         {"color", "roughness"},
         {{"_metallicMat", "conductor"},
          {"_specularLayer surfaceOpacity", "100"},
          {"_roughnessTex borderColor", "(0.5, 0.5, 0.5, 1)"},
          {"_blendMat materials[0].material", ""},
          {"_blendMat materials[0].opacity", "0"}},
         {{"_metallicMat roughness", "p_roughnessTex.outAverage"},
          {"_metallicMat reflectance", "p_colorTex.outColor"},
          {"_specularLayer surfaceOpacity", ""},
          {"_specularLayer roughness", "p_roughnessTex.outAverage"},
          {"_blendMat materials[0].opacity", ""}}},
        {"color, roughness, metallic",
         {"color", "roughness", "metallic"},
         {{"_metallicMat", "conductor"},
          {"_metallicTex borderColor", "(0.5, 0.5, 0.5, 1)"},
          {"_specularLayer surfaceOpacity", "100"},
          {"_blendMat materials[0].material", "p_metallicMat"}},
         {{"_specularLayer surfaceOpacity", "p_metallicTex.outAlphaInv"},
          {"_specularLayer roughness", "p_roughnessTex.outAverage"},
          {"_metallicMat roughness", "p_roughnessTex.outAverage"},
          {"_metallicMat reflectance", "p_colorTex.outColor"},
          {"_plasticMat reflectance", "p_colorTex.outColor"},
          {"_blendMat materials[0].opacity", "p_metallicTex.outAlpha"}}},
        {"specular, glossiness",
         {"specular", "glossiness"},
         {{"_metallicMat", "conductor"}, {"_blendMat materials[0].material", "p_metallicMat"}},
         {{"_metallicMat roughness", "p_glossinessTex.outAverageInv"},
          {"_metallicMat reflectance", "p_specularTex.outColor"},
          {"_specularLayer surfaceOpacity", "p_specularTex.outAlpha"},
          {"_specularLayer roughness", "p_glossinessTex.outAverageInv"},
          {"_blendMat materials[0].opacity", "p_specularTex.outAlpha"},
          {"_plasticMat reflectance", ""}}},
        {"metallic, specular, glossiness",
         {"metallic", "specular", "glossiness"},
         {{"_metallicMat", "conductor"},
          {"_metallicMat roughness", "75"},
          {"_specularLayer surfaceOpacity", "62.5"},
          {"_blendMat materials[0].material", "p_metallicMat"}},
         {{"_metallicMat roughness", ""},
          {"_metallicMat reflectance", ""},
          {"_specularLayer surfaceOpacity", ""},
          {"_specularLayer roughness", ""},
          {"_blendMat materials[0].opacity", "p_metallicTex.outAlpha"}}},
        {"color, ao",
         {"color", "ao"},
         {{"_blendColorAO", "colorBlend"},
          {"_blendColorAO colors.count", "2"},
          {"_blendColorAO colors[0].blendMode", "multiply"},
          {"_aoTex borderColor", "(0.5, 0.5, 0.5, 0)"},
          {"_blendSpecularAO", "<absent>"}},
         {{"_blendColorAO colors[0].color", "p_aoTex.outColor"},
          {"_blendColorAO colors[1].color", "p_colorTex.outColor"},
          {"_plasticMat reflectance", "p_blendColorAO.outColor"}}},
        {"ao",
         {"ao", "emission"},
         {{"_aoTex", "fileTexture"}, {"_blendColorAO", "<absent>"}},
         {{"_plasticMat reflectance", ""}}},
        {"normal, bump",
         {"normal", "bump"},
         {{"_normalTex", "normalMap"},
          {"_normalTex strength", "1"},
          {"_normalTex flipGreen", "true"},
          {"_normalTex flipRed", "false"},
          {"_bumpTex", "bumpMap"},
          {"_bumpTex strength", "0.25"}},
         {{"_plasticMat normal", "p_normalTex.outNormal"}, {"_blendMat normal", ""}}},
        {"displacement",
         {"displacement", "emission"},
         {{"_displacementTex", "bumpMap"}, {"_displacementTex strength", "0.5"}},
         {{"_plasticMat normal", "p_displacementTex.outNormal"}}},
        {"scattering",
         {"scattering", "emission"},
         {{"_subsurfaceMat", "subsurface"},
          {"_subsurfaceMat layer", "p_specularLayer"},
          {"_subsurfaceMat radius", "(1, 1, 1, 1)"},
          {"_subsurfaceMat scale", "0.1"},
          {"_subsurfaceMat anisotropy", "0"},
          {"_blendMat materials[1].material", "p_subsurfaceMat"}},
         {{"_blendMat materials[1].opacity", "p_scatteringTex.outAlpha"}, {"_subsurfaceMat color", ""}}},
        {"emission",
         {"emission", "scattering"},
         {{"_emissionTex", "<absent>"}, {"_scatteringTex", "fileTexture"}},
         {}},
    };
    int n = 0;
    for (Composition const& row : table) {
        // The trace adds the row's name to every failure below, which would otherwise show just
        // the shared loop.
        SCOPED_TRACE(row.name);
        // A node of its own per row, so that no row sees another's nodes.
        std::string const id = "set" + std::to_string(n++) + "x";
        // The closing x ends the number, so "set1x" is not the beginning of "set10x", the id of
        // the last row.
        Node node = make("pbr", id.c_str());
        useSet(row.keywords, node);
        ASSERT_TRUE(node.nodePrep());
        Snapshot const net = snapshot(node);
        expectValues(net, row.values, id);
        expectLinks(net, row.links, id);
        // The material's output names the root blend by its full hidden id, so the expected text
        // carries this row's id and not "p".
        EXPECT_EQ(node.output(String("outNode")).asString(), String((id + "_blendMat").c_str()));
    }
}

TEST_F(PbrNetwork, WithoutAnyFileOnlyThePlasticRemains)
{
    Snapshot const net = prep();
    // Empty slots are kept rather than removed, so the plastic remains at index 2. Their opacity
    // of 0 goes with the missing material.
    expectValues(net, {{"_blendMat materials.count", "3"},
                       {"_blendMat materials[0].material", ""},
                       {"_blendMat materials[0].opacity", "0"},
                       {"_blendMat materials[1].material", ""},
                       {"_blendMat materials[1].opacity", "0"},
                       {"_blendMat materials[2].material", "p_plasticMat"},
                       {"_blendMat materials[2].opacity", "100"},
                       {"_metallicMat", "<absent>"},
                       {"_colorTex", "<absent>"}});
    expectLinks(net, {{"_plasticMat normal", ""}, {"_blendMat normal", ""}, {"_plasticMat reflectance", ""}});
    // Counting by type finds a texture under whatever hidden name it was made, which a list of
    // expected names could not.
    std::size_t const textures = std::count_if(net.begin(), net.end(), [](auto const& entry) {
        return entry.second.type == "fileTexture" || entry.second.type == "bumpMap" ||
               entry.second.type == "normalMap";
    });
    EXPECT_EQ(textures, 0u);
    EXPECT_EQ(evalString("outNode"), "p_blendMat");
}

TEST_F(PbrNetwork, SpecularityShapesTheCoat)
{
    useSet({"color", "emission"});
    struct Case {
        double specularity;
        char const* opacity;
        char const* roughness;
        char const* ior;
    };
    // The three cases fix a straight line for each input as the specularity goes from 0 to 1:
    // opacity from 25 to 100, roughness from 45 down to 0, index from 1 to 2. The middle row shows
    // that nothing bends in between. The same node is prepared again each time, so the values must
    // also be overwritten and not just set when the layer is made.
    for (Case const& c : {Case{0, "25", "45", "1"}, Case{0.5, "62.5", "22.5", "1.5"}, Case{1, "100", "0", "2"}}) {
        p["specularity"].setReal(c.specularity);
        expectValues(prep(), {{"_specularLayer surfaceOpacity", c.opacity},
                              {"_specularLayer roughness", c.roughness},
                              {"_specularLayer ior", c.ior}});
    }
    // The index stays in [1, 2] whatever the value the step is handed.
    nodes::PbrInputs in = nodes::readPbrInputs(p.get());
    // These values go straight into the step and bypass the node's input. The plain sum 1 + s
    // would give 4 for 3.0 and -1 for -2.0, which end at the limits 2 and 1. NaN has no order to
    // clamp by and has to come out as 1.
    for (double s : {std::numeric_limits<double>::quiet_NaN(), 3.0, -2.0}) {
        in.specularity = s;
        // Empty channel nodes mean that no texture takes part, so the layer's numbers come from
        // the specularity alone.
        nodes::PbrMaterials const m = nodes::makePbrMaterials(in, nodes::PbrChannelNodes{});
        double const ior = m.layer["ior"].asReal();
        EXPECT_GE(ior, 1.0) << s;
        EXPECT_LE(ior, 2.0) << s;
        EXPECT_DOUBLE_EQ(ior, std::isnan(s) ? 1.0 : s > 1 ? 2.0 : 1.0) << s;
    }
}

TEST_F(PbrNetwork, TheMappingReachesEveryTextureSetUp)
{
    useSet({"color", "roughness", "bump", "normal", "displacement", "ao"});
    p["interpolation"].setString("bicubic");
    Node tf = make("texform", "tf");
    connect(p["uvCoord"], tf, "outUV");
    p["projection"].setString("cubic");
    Snapshot net = prep();
    char const* const all[] = {"_colorTex", "_roughnessTex", "_bumpTex", "_normalTex", "_displacementTex", "_aoTex"};
    for (char const* t : all) {
        std::string const name(t);
        // Roughness and occlusion stay at "none" although the material asks for bicubic. The
        // projection and the UV connection reach all six textures alike.
        bool const filtered = name != "_roughnessTex" && name != "_aoTex";
        // The strings behind these keys are temporaries that live until the end of the whole call,
        // which is long enough for the rows to be read.
        expectValues(net, {{(name + " interpolation").c_str(), filtered ? "bicubic" : "none"},
                           {(name + " projection").c_str(), "cubic"},
                           {(name + " strictAlpha").c_str(), "false"}});
        expectLinks(net, {{(name + " uvCoord").c_str(), "tf.outUV"}});
    }

    // Roughness loses its file; its texture keeps what it had.
    std::filesystem::remove(data().textureSet->roughness().buf());
    // The override has to be emptied along with the file, because an override that names a missing
    // file still sets up its texture.
    override("roughness").setString("");
    p["uvCoord"].disconnect();
    net = prep();
    // This Prep sets up the colour and occlusion textures and so clears their UV connection. The
    // roughness texture is no longer part of the set, so the Prep passes it by: it keeps the old
    // link to tf and is not deleted.
    expectLinks(net, {{"_colorTex uvCoord", ""}, {"_aoTex uvCoord", ""}, {"_roughnessTex uvCoord", "tf.outUV"}});
}

TEST_F(PbrNetwork, UserTexturesServeTheirChannels)
{
    useSet({"color", "roughness"});
    // The first Prep makes the hidden roughness texture, whose file name is noted to show later
    // that a user's texture does not change it.
    prep();
    std::string const oldFile = p.scene(true).findNode(String("p_roughnessTex"))["file"].asString().buf();

    Node user = make("fileTexture", "user");
    user["file"].setString("mine");
    // The connection carries a path string, but the channel looks at the node behind it. As that
    // node is a texture, the materials connect to its outAverage directly.
    connect(override("roughness"), user, "outPath");
    Snapshot net = prep();
    // The hidden texture from the first Prep stays in the scene with its old file; it just no
    // longer feeds the materials.
    expectValues(net, {{"_roughnessTex file", oldFile.c_str()}});
    expectLinks(net, {{"_specularLayer roughness", "user.outAverage"}, {"_metallicMat roughness", "user.outAverage"}});
    EXPECT_EQ(user["borderColor"].asRgba(), tq::math::Rgbad::grey);

    // A texture without a border colour of its own gains one.
    ASSERT_TRUE(scene.parseDefs(String(R"({ "userTex": { "bases": [ "texture" ],
        "outputs": { "outName": { "type": "string" } } } })")));
    Node bare = make("userTex", "bare");
    // The connected output belongs to the type itself, and its base "texture" is what makes the
    // node count as one. The colour is then taken from outColor and not from the output that was
    // connected.
    connect(override("color"), bare, "outName");
    tq_test::LogCapture log;
    p["borderColor"].setRgba({0.1, 0.2, 0.3, 0.4});
    net = prep();
    // The lookup that finds no border colour logs this error before the input is added, so the
    // message is expected even though the node ends up with the material's colour.
    EXPECT_TRUE(log.has(tq::LogType::Error, "Input 'borderColor' not found in 'userTex' node 'bare'."));
    EXPECT_EQ(bare["borderColor"].asRgba(), (tq::math::Rgbad{0.1, 0.2, 0.3, 0.4}));
    EXPECT_TRUE(bare.hasInput(String("variation"), AttrType::Null));
    expectLinks(net, {{"_plasticMat reflectance", "bare.outColor"}});
}

TEST_F(PbrNetwork, AMissingOverrideFileIsStillPointedAt)
{
    useSet({"color", "roughness"});
    override("color").setString("missing.png");
    // The override is split into name and extension without asking whether the file exists:
    // "missing.png" gives "missing" and ".png".
    expectValues(prep(), {{"_colorTex file", "missing"}, {"_colorTex ext", ".png"}});
}

TEST_F(PbrNetwork, TheColourTransformAndOcclusion)
{
    useSet({"color", "ao"});
    Node xf = make("rgbXform", "xf");
    xf["hue"].setReal(0.3);
    xf["invert"].setBool(true);
    // The material does not wire in the node held here. Its settings are copied to the hidden
    // "p_rgbXform", so the hue of 0.3 and the inversion must show up there.
    ASSERT_TRUE(p["rgbXform"].setNode(xf));
    Snapshot net = prep();
    expectValues(net, {{"_rgbXform", "rgbXform"}, {"_rgbXform hue", "0.3"}, {"_rgbXform invert", "true"}});
    // The transform sits between the colour texture and the occlusion blend, so the occlusion
    // multiplies the transformed colour. The plastic takes its reflectance from the end of that
    // chain.
    expectLinks(net, {{"_rgbXform map", "p_colorTex.outColor"},
                      {"_blendColorAO colors[1].color", "p_rgbXform.outColor"},
                      {"_plasticMat reflectance", "p_blendColorAO.outColor"}});

    // Another type held there, as a scene file can hold it (the SDK's
    // setters refuse it, the file reader does not), is ignored; the earlier
    // transform stays put.
    Node other = make("checker", "other");
    p["rgbXform"].get()->setNode(other.get());
    ASSERT_EQ(p["rgbXform"].asNode().id(), String("other"));
    net = prep();
    // The blend goes back to the colour texture, while the hidden transform keeps its own input
    // and feeds nothing.
    expectLinks(net, {{"_blendColorAO colors[1].color", "p_colorTex.outColor"},
                      {"_plasticMat reflectance", "p_blendColorAO.outColor"},
                      {"_rgbXform map", "p_colorTex.outColor"}});

    // A second Prep makes nothing new and keeps extra colour elements.
    Input colors = scene.findNode(String("p_blendColorAO"))["colors"];
    // The appended element raises the count from 2 to 3, and a Prep that resized the array to its
    // own needs would cut it off again.
    colors.appendElement();
    // The count is taken after all nodes exist and right before the Prep, so any node made by the
    // Prep alone would show.
    std::size_t const count = nodeCount();
    net = prep();
    EXPECT_EQ(nodeCount(), count);
    expectValues(net, {{"_blendColorAO colors.count", "3"}, {"_blendMat materials.count", "3"}});
}

TEST_F(PbrNetwork, ATransformWithoutColourStandsAlone)
{
    useSet({"roughness", "ao"});
    Node xf = make("rgbXform", "xf");
    ASSERT_TRUE(p["rgbXform"].setNode(xf));
    Snapshot const net = prep();
    // The transform's own output stands in for the missing colour, so the occlusion has something
    // to multiply. With neither a colour nor a transform, occlusion alone makes no blend.
    expectValues(net, {{"_rgbXform map", "(0, 0, 0, 1)"}, {"_blendColorAO", "colorBlend"}});
    expectLinks(net, {{"_rgbXform map", ""},
                      {"_blendColorAO colors[1].color", "p_rgbXform.outColor"},
                      {"_plasticMat reflectance", "p_blendColorAO.outColor"}});
}

TEST_F(PbrNetwork, TheRootCarriesOpacityNormalAndBevel)
{
    useSet({"color", "roughness", "metallic", "normal", "opacity"});
    Node chk = make("checker", "chk");
    // The set brings an opacity map as well, so this connection shows which of the two wins: the
    // one on the node's own input.
    connect(p["opacity"], chk, "outAlpha");
    Node bend = make("bumpMap", "bend");
    connect(p["normal"], bend, "outNormal");
    Node bv = make("bevel", "bv");
    ASSERT_TRUE(p["bevel"].setNode(bv));
    Snapshot net = prep();
    // The normal connected to the node goes into the normal map's own normal input and reaches the
    // materials through it. The root's normal stays unconnected, since the materials below it
    // already carry the result.
    expectLinks(net, {{"_blendMat opacity", "chk.outAlpha"},
                      {"_blendMat normal", ""},
                      {"_metallicMat normal", "p_normalTex.outNormal"},
                      {"_plasticMat normal", "p_normalTex.outNormal"},
                      {"_normalTex normal", "bend.outNormal"}});
    expectValues(net, {{"_blendMat bevel", "bv"}, {"_opacityTex borderColor", "(0.5, 0.5, 0.5, 1)"}});

    // With the user's connection out of the way, the set's opacity map takes its place on the next
    // Prep.
    ASSERT_TRUE(p["opacity"].disableOutput(true));
    // Setting a null node empties the input. The next Prep must pass that on to the root, where
    // the earlier bevel would otherwise remain.
    p["bevel"].setNode(Node());
    net = prep();
    expectLinks(net, {{"_blendMat opacity", "p_opacityTex.outAlpha"}});
    expectValues(net, {{"_blendMat bevel", ""}});
}

TEST_F(PbrNetwork, ANodeOfAnotherTypeUnderAHiddenNameIsUsed)
{
    // The node takes the hidden id before any Prep runs. Prep finds it by that id and sets it up,
    // rather than replacing it with a bumpMap.
    make("fileTexture", "p_bumpTex");
    useSet({"bump", "emission"});
    Snapshot const net = prep();
    expectValues(net, {{"_bumpTex", "fileTexture"}, {"_bumpTex file", "wood_bump"}, {"_bumpTex strictAlpha", "false"}});
    expectLinks(net, {{"_plasticMat normal", ""}}); // a file texture has no normal to give
}

TEST_F(PbrNetwork, DependenciesArePreparedBeforeTheRoot)
{
    useSet({"color", "roughness", "metallic", "ao"});
    for (char const* type : {"fileTexture", "colorBlend", "conductor", "orenNayar", "layer", "blendMaterial"})
        bindPrep(type, &recordingPrep);
    // Whatever was recorded during the setup is dropped, so the order below belongs to this one
    // Prep.
    prepared().clear();
    ASSERT_TRUE(p.nodePrep());
    std::vector<std::string> const order = prepared();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "p_blendMat");
    // An id that was not prepared gets the position past the end, so it fails as the left side of
    // any comparison below.
    auto at = [&](char const* id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    // Each pair is one connection of the network, with the node that gives the value first. The
    // occlusion chain and the coat are separate branches that meet at the plastic, so no order
    // between the two is asked for.
    EXPECT_LT(at("p_colorTex"), at("p_blendColorAO"));
    EXPECT_LT(at("p_aoTex"), at("p_blendColorAO"));
    EXPECT_LT(at("p_blendColorAO"), at("p_plasticMat"));
    EXPECT_LT(at("p_specularLayer"), at("p_plasticMat"));
    EXPECT_LT(at("p_metallicTex"), at("p_specularLayer"));
    // Being last does not rule out an earlier Prep of the root as well, for example between two of
    // its materials, so it is also counted.
    EXPECT_EQ(std::count(order.begin(), order.end(), "p_blendMat"), 1);
}

TEST_F(PbrNetwork, AZippedSetIsExtractedOnce)
{
    std::string const zip = archive("stone.zip", {"stone_color.png", "stone_roughness.png"});
    setPath(zip);
    Snapshot const first = prep();
    std::string const colour = data().textureSet->color().buf();
    ASSERT_FALSE(colour.empty());
    // The time stamp of the extracted file tells a reused file from one written again under the
    // same path, which comparing paths cannot do.
    auto const written = std::filesystem::last_write_time(colour);
    std::size_t const count = nodeCount();
    Snapshot const second = prep();
    EXPECT_EQ(data().textureSet->color().buf(), colour);
    EXPECT_EQ(std::filesystem::last_write_time(colour), written);
    // The snapshots are compared whole, so a second Prep may not change any input or connection in
    // the network.
    EXPECT_EQ(second, first);
    EXPECT_EQ(nodeCount(), count);
    expectValues(second, {{"_colorTex file", "stone_color"}, {"_roughnessTex file", "stone_roughness"}});
}

} // namespace
