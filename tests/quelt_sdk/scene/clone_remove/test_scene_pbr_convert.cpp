// A pbr material's texture set carried over to a principled or uber
// material: the texture nodes made per channel file, their settings, and the
// values and connections of the new material's inputs.

#include "convert_test_support.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/scene/clone_remove/pbr_convert.h"
#include "quelt_sdk/textureset/pbr_texture_set.h"
#include "tests/quelt_sdk/nodelib_test_support.h"

#include <fstream>

namespace {

using namespace convert_test;
using impl::PbrChannelFiles;
using tq::math::Rgbad;

// Runs the conversion on small scenes and checks the nodes, settings, values and connections it
// leaves behind. A test adjusts the source material that the fixture prepares, picks channel files
// by name, converts, and then looks the results up by paths built from the target's name. Most
// tests hand the files over directly; the last two go through the material's own path, and the
// last goes through the scene's node conversion and its undo. Tests with several cases rebuild the
// scene between them, because node names and leftover textures would otherwise carry over.
Rgbad const kGrey{0.5, 0.5, 0.5, 1.0};

// Channel files by the names the set uses for them.
PbrChannelFiles setOf(std::initializer_list<char const*> channels)
{
    // Channels not listed keep their default file name, which stands for a map the set does not
    // have.
    PbrChannelFiles files;
    // The loop variable is a std::string on purpose: it turns the char pointers into strings, so
    // the comparisons below look at the text and not at addresses.
    for (std::string const channel : channels) {
        String const file = String(("/set/wood_" + channel + ".png").c_str());
        if (channel == "opacity") files.opacity = file;
        else if (channel == "color") files.color = file;
        else if (channel == "roughness") files.roughness = file;
        else if (channel == "metallic") files.metallic = file;
        else if (channel == "specular") files.specular = file;
        else if (channel == "glossiness") files.glossiness = file;
        else if (channel == "aniso") files.aniso = file;
        else if (channel == "anisoRotation") files.anisoRotation = file;
        else if (channel == "bump") files.bump = file;
        else if (channel == "normal") files.normal = file;
        else if (channel == "displacement") files.displacement = file;
        else if (channel == "scattering") files.scattering = file;
        else if (channel == "ao") files.ao = file;
        else ADD_FAILURE() << "no channel " << channel;
        // The count of resolved files is kept in step by hand, since no directory is searched
        // here.
        ++files.resolved;
    }
    return files;
}

// A pbr material "src" with settings of its own and a target "m".
class PbrConvert : public ConvertScene {
public:
    void SetUp() override
    {
        // The base class must prepare the scene first, as make() puts the node into it. Tests that
        // swap the scene call this method again to get a new "src" with the same settings.
        ConvertScene::SetUp();
        pbr = make("pbr", "src");
        // These four settings are read back from the texture nodes later, so a change to a value
        // here has to be made in the expectations too, such as the strength of 0.6.
        pbr["interpolation"] = String("cubic");
        pbr["borderColor"] = Rgbad{0.1, 0.2, 0.3, 1.0};
        pbr["normalFlipGreen"] = true;
        pbr["normalStrength"] = 0.6;
    }

    void convert(char const* targetType, PbrChannelFiles const& files)
    {
        // The target has to exist before the conversion, which only fills it in and names the
        // textures after it: "m" gives "m_colorTex". The name "m" must therefore be free when this
        // is called.
        target = make(targetType, "m");
        impl::pbrToDisney(scene, pbr, target, files);
    }

    // Works only for targets called "m"; the suffix includes the underscore, as in "_colorTex".
    bool has(char const* suffix) const { return !node(("m" + std::string(suffix)).c_str()).isNull(); }

    Node pbr;
    Node target;
};

TEST_F(PbrConvert, AMetallicRoughnessSetFollowsTheMetalAndRoughnessMaps)
{
    Node tf = make("texform", "tf");
    // Connected before the conversion, so that the link can be found again on the texture nodes.
    pbr["uvCoord"] |= tf.output(String("outUV"));
    unsigned long long const before = scene->nodeCount();
    convert("principled", setOf({"color", "roughness", "metallic", "normal", "ao"}));

    // Five files give six textures because the metallic file is loaded twice, once plain and once
    // inverted. "tf" was made before the count and is not part of the seven.
    EXPECT_EQ(scene->nodeCount(), before + 7); // the target and six texture nodes
    char const* const made[] = {"m_colorTex", "m_roughnessTex", "m_metallicTex", "m_metallicInvTex", "m_normalTex",
                                "m_aoTex"};
    for (char const* name : made) {
        std::string const n(name);
        EXPECT_TRUE(fedBy((n + ".uvCoord").c_str(), "tf", "outUV")) << name;
        EXPECT_EQ(str(in((n + ".interpolation").c_str()).asString()), "cubic") << name;
    }
    EXPECT_FALSE(has("_specularTex"));
    EXPECT_FALSE(has("_opacityTex"));
    EXPECT_EQ(str(node("m_normalTex").type()), "normalMap");
    EXPECT_EQ(str(node("m_colorTex").asPath()), "/set/wood_color.png");
    EXPECT_EQ(str(node("m_metallicInvTex").asPath()), "/set/wood_metallic.png");

    // The texture nodes' own settings.
    EXPECT_EQ(in("m_colorTex.borderColor").asRgba(), (Rgbad{0.1, 0.2, 0.3, 1.0}));
    EXPECT_EQ(in("m_aoTex.borderColor").asRgba(), (Rgbad{0.1, 0.2, 0.3, 1.0}));
    // Only the colour and ambient occlusion maps take the border colour of the pbr material. The
    // metallic and roughness maps have grey instead, as does the opacity map in a later test.
    EXPECT_EQ(in("m_metallicTex.borderColor").asRgba(), kGrey);
    EXPECT_EQ(in("m_roughnessTex.borderColor").asRgba(), kGrey);
    EXPECT_TRUE(in("m_metallicInvTex.invert").asBool());
    EXPECT_FALSE(in("m_metallicTex.invert").asBool());
    EXPECT_TRUE(in("m_normalTex.flipGreen").asBool());
    EXPECT_DOUBLE_EQ(in("m_normalTex.strength").asReal(), 0.6);

    // The material's inputs.
    EXPECT_TRUE(fedBy("m.normal", "m_normalTex", "outNormal"));
    EXPECT_TRUE(fedBy("m.base.color", "m_colorTex", "outColor"));
    EXPECT_TRUE(fedBy("m.base.weight", "m_aoTex", "outAverage"));
    EXPECT_TRUE(fedBy("m.base.metallic", "m_metallicTex", "outAverage"));
    EXPECT_TRUE(fedBy("m.base.metallicRoughness", "m_roughnessTex", "outAverage"));
    // The specular weight runs against the metalness, which is why the metallic file needs its
    // second, inverted node.
    EXPECT_TRUE(fedBy("m.specular.weight", "m_metallicInvTex", "outAverage"));
    EXPECT_TRUE(fedBy("m.specular.roughness", "m_roughnessTex", "outAverage"));
    EXPECT_TRUE(fedBy("m.subsurface.color", "m_colorTex", "outColor"));
    EXPECT_FALSE(in("m.subsurface.weight").connected());
    EXPECT_FALSE(in("m.opacity").connected());
    EXPECT_DOUBLE_EQ(in("m.specular.ior").asReal(), 1.5);
}

TEST_F(PbrConvert, ASpecularGlossinessSetFollowsItsOwnMaps)
{
    convert("principled", setOf({"color", "specular", "glossiness", "normal"}));
    EXPECT_TRUE(fedBy("m.specular.weight", "m_specularTex", "outAverage"));
    // Glossiness is the opposite of roughness, so its only texture node is an inverted one, and
    // its name says so.
    EXPECT_TRUE(fedBy("m.specular.roughness", "m_glossinessInvTex", "outAverage"));
    EXPECT_TRUE(in("m_glossinessInvTex.invert").asBool());
    EXPECT_FALSE(in("m.base.metallic").connected());
    EXPECT_DOUBLE_EQ(in("m.base.metallic").asReal(), 0.0);

    // With a metallic file as well, the specular and glossiness maps are made but left out.
    ConvertScene::TearDown();
    ref.reset(new impl::Scene());
    scene = ref.get();
    SetUp();
    convert("principled", setOf({"color", "metallic", "specular", "glossiness"}));
    EXPECT_TRUE(has("_specularTex"));
    EXPECT_TRUE(has("_glossinessInvTex"));
    EXPECT_TRUE(fedBy("m.specular.weight", "m_metallicInvTex", "outAverage"));
    // The glossiness map does not step in for the missing roughness file once the set has a
    // metallic one.
    EXPECT_FALSE(in("m.specular.roughness").connected());
    EXPECT_EQ(node("m_specularTex").output(String("outAverage")).get()->inputCount(), 0u);
}

TEST_F(PbrConvert, AColourOnlySetSetsTheValuesFromTheSpecularity)
{
    struct Case {
        double specularity;
        double roughness;
        double ior;
    };
    // The roughness is 45 * (1 - specularity), so 0.5 gives 22.5, and it keeps falling past 1. The
    // index of refraction is 1 + specularity but stops at 2.0, which the last case shows: 1.5
    // gives 2.0, not 2.5.
    Case const cases[] = {{0.0, 45.0, 1.0}, {0.5, 22.5, 1.5}, {1.0, 0.0, 2.0}, {1.5, -22.5, 2.0}};
    for (Case const& c : cases) {
        ConvertScene::TearDown();
        ref.reset(new impl::Scene());
        scene = ref.get();
        SetUp();
        pbr["specularity"] = c.specularity;
        pbr["opacity"] = 0.4;
        Node stray = make("normalMap", "stray");
        target = make("principled", "m");
        // A link that is already on the target before the conversion. The set has no map for the
        // normal, so the conversion must cut this link and not just leave the input alone. That is
        // why convert(), which makes its own target, is not used here.
        target["normal"] |= stray.output(String("outNormal"));
        unsigned long long const before = scene->nodeCount();
        impl::pbrToDisney(scene, pbr, target, setOf({"color"}));

        EXPECT_EQ(scene->nodeCount(), before + 1);
        EXPECT_TRUE(fedBy("m.base.color", "m_colorTex", "outColor"));
        EXPECT_TRUE(fedBy("m.subsurface.color", "m_colorTex", "outColor"));
        EXPECT_FALSE(in("m.normal").connected());
        // Both checks are needed for these inputs: a connected input can still hold a plain value,
        // so the right number alone would not show that nothing feeds it.
        for (auto const& [path, value] : std::initializer_list<std::pair<char const*, double>>{
                 {"m.base.weight", 1.0},
                 {"m.base.metallic", 0.0},
                 {"m.base.metallicRoughness", 75.0},
                 {"m.specular.weight", 1.0},
                 {"m.specular.roughness", c.roughness},
                 {"m.specular.ior", c.ior},
                 {"m.subsurface.weight", 0.0},
                 {"m.opacity", 0.4}}) {
            EXPECT_FALSE(in(path).connected()) << path;
            EXPECT_DOUBLE_EQ(in(path).asReal(), value) << path << " at specularity " << c.specularity;
        }
    }
}

TEST_F(PbrConvert, TheBumpSourceIsTheNormalMapElseABumpMap)
{
    struct Case {
        std::initializer_list<char const*> channels;
        char const* source;
        double normalStrength, bumpStrength, displacementStrength;
    };
    // Bump maps made from the set take half the normal strength when they
    // feed the normal; otherwise they keep their type's default.
    double const kBumpDefault = 0.25;
    // With a normal strength of 0.8, a bump map feeding the normal gets 0.8 * 0.5 = 0.4, while a
    // normal map gets the full 0.8. The order of preference is normal, bump, displacement. A
    // strength of 0.0 marks a texture the case does not make; the has() checks below keep it from
    // being compared.
    Case const cases[] = {
        {{"bump"}, "m_bumpTex", 0.0, 0.4, 0.0},
        {{"displacement"}, "m_displacementTex", 0.0, 0.0, 0.4},
        {{"bump", "displacement"}, "m_bumpTex", 0.0, 0.4, kBumpDefault},
        {{"normal", "bump", "displacement"}, "m_normalTex", 0.8, kBumpDefault, kBumpDefault},
    };
    for (Case const& c : cases) {
        ConvertScene::TearDown();
        ref.reset(new impl::Scene());
        scene = ref.get();
        SetUp();
        pbr["normalStrength"] = 0.8;
        convert("principled", setOf(c.channels));
        EXPECT_TRUE(fedBy("m.normal", c.source, "outNormal")) << c.source;
        if (has("_normalTex")) {
            EXPECT_DOUBLE_EQ(in("m_normalTex.strength").asReal(), c.normalStrength);
        }
        if (has("_bumpTex")) {
            EXPECT_DOUBLE_EQ(in("m_bumpTex.strength").asReal(), c.bumpStrength) << c.source;
        }
        if (has("_displacementTex")) {
            EXPECT_EQ(str(node("m_displacementTex").type()), "bumpMap");
            EXPECT_DOUBLE_EQ(in("m_displacementTex.strength").asReal(), c.displacementStrength) << c.source;
        }
    }
}

TEST_F(PbrConvert, TheOpacityFollowsThePbrsOwnConnectionFirst)
{
    Node k = make("constant", "k");
    pbr["opacity"] |= k.output(String("out"));
    convert("principled", setOf({"opacity", "color"}));
    EXPECT_TRUE(fedBy("m.opacity", "k", "out"));
    EXPECT_EQ(in("m_opacityTex.borderColor").asRgba(), kGrey);
    // The opacity texture is made although the material's own connection wins; its alpha output
    // simply feeds nothing.
    EXPECT_EQ(node("m_opacityTex").output(String("outAlpha")).get()->inputCount(), 0u);

    pbr["opacity"].disconnect();
    pbr["opacity"] = 0.25;
    // Frees the name "m" for the next target. The opacity texture of the first conversion is not
    // removed with it.
    scene->removeNode(target.get());
    convert("principled", setOf({"opacity"}));
    EXPECT_TRUE(fedBy("m.opacity", "m_opacityTex", "outAlpha"));
    // The value is carried over as well as the connection and stays readable beneath it.
    EXPECT_DOUBLE_EQ(in("m.opacity").asReal(), 0.25);
}

TEST_F(PbrConvert, AnisotropyMapsFeedOnlyAnUber)
{
    convert("uber", setOf({"aniso", "anisoRotation"}));
    // Two maps make six connections, as these three objects have an anisotropy and a rotation
    // input of their own.
    for (char const* object : {"base", "specular", "transmission"}) {
        std::string const o = std::string("m.") + object;
        EXPECT_TRUE(fedBy((o + ".anisotropy").c_str(), "m_anisoTex", "outAverage")) << object;
        EXPECT_TRUE(fedBy((o + ".rotation").c_str(), "m_anisoRotationTex", "outAverage")) << object;
    }

    ConvertScene::TearDown();
    ref.reset(new impl::Scene());
    scene = ref.get();
    SetUp();
    convert("principled", setOf({"aniso", "anisoRotation"}));
    EXPECT_TRUE(has("_anisoTex"));
    EXPECT_TRUE(has("_anisoRotationTex"));
    // The principled type has no such input to connect, so the two textures are made but have no
    // place there.
    EXPECT_FALSE(target.findInput(String("base")).hasInput(String("anisotropy")));
}

TEST_F(PbrConvert, ANodeAlreadyUnderTheNameIsUsedWhateverItsType)
{
    // Takes the name the colour texture would get. The conversion must find this node by name, set
    // its path and connect it, without making a second one.
    Node const existing = make("fileTexture", "m_colorTex");
    existing.get()->setDisplayName(String("kept"));
    unsigned long long const before = scene->nodeCount();
    convert("principled", setOf({"color"}));
    EXPECT_EQ(scene->nodeCount(), before + 1); // the target only
    EXPECT_EQ(node("m_colorTex"), existing);
    EXPECT_EQ(str(existing.asPath()), "/set/wood_color.png");
    EXPECT_TRUE(fedBy("m.base.color", "m_colorTex", "outColor"));
}

TEST_F(PbrConvert, NothingHappensForOtherTypesMissingFilesOrAnUnresolvedSet)
{
    nodelib_test::TempDir dir;
    std::string const file = dir / "wood_color.png";
    std::ofstream(file) << "not an image";

    Node other = make("orenNayar", "other");
    Node principled = make("principled", "m");
    Node dielectric = make("dielectric", "d");
    in("m.base.metallicRoughness").setReal(12.0); // a conversion would set 75
    unsigned long long const before = scene->nodeCount();

    // The first call has a source that is not a pbr material, the second a target that is neither
    // principled nor uber. Both are given a usable file, so only the types can stop them.
    impl::pbrToDisney(scene, other, principled, setOf({"color"}));
    impl::pbrToDisney(scene, pbr, dielectric, setOf({"color"}));
    for (char const* ext : {".png", "*"}) {
        pbr.setPath(String(dir.dir("set").c_str()) + "/missing", String("wood_color"), String(ext));
        // Without a file argument the conversion has to work out the set from the material's path.
        impl::pbrToDisney(scene, pbr, principled);
    }
    pbr.setPath(String(file.c_str()));
    impl::pbrToDisney(scene, pbr, principled); // the set resolves nothing
    EXPECT_EQ(scene->nodeCount(), before);
    EXPECT_DOUBLE_EQ(in("m.specular.ior").asReal(), 1.5);
    EXPECT_DOUBLE_EQ(in("m.base.metallicRoughness").asReal(), 12.0);
}

// The whole road: a pbr material naming one file of a set on disk, converted
// to a principled material in one undo step.
TEST_F(PbrConvert, ConvertingAPbrMaterialBuildsTheTexturesOfItsSet)
{
    nodelib_test::TempDir dir;
    // A texture set lists the image files of the extensions the "pbr" type
    // of the core node definitions offers, ".png" among them.
    for (char const* name : {"wood_color.png", "wood_roughness.png", "wood_metallic.png", "wood_normal.png"})
        nodelib_test::writeFile(dir / name, "x");
    pbr.setPath(String((dir / "wood_color.png").c_str()));
    // Drops the steps recorded while the scene was built, so that the undo list checked below
    // holds the conversion alone.
    scene->clearUndo();
    unsigned long long const before = scene->nodeCount();

    Node const n(scene->convertNode(pbr.get(), "principled"));
    ASSERT_FALSE(n.isNull());
    EXPECT_EQ(str(n.id()), "principled");
    EXPECT_TRUE(node("src").isNull());
    // The new material and five textures (the metallic map twice), less the pbr node.
    EXPECT_EQ(scene->nodeCount(), before + 5);
    // The texture nodes hold canonical paths, so the expected one is made canonical too; the
    // temporary directory may be spelled differently.
    String const colorFile = tq::Path::canonical(String((dir / "wood_color.png").c_str()));
    EXPECT_EQ(str(node("principled_colorTex").asPath()), str(colorFile));
    EXPECT_TRUE(fedBy("principled.base.color", "principled_colorTex", "outColor"));
    EXPECT_TRUE(fedBy("principled.specular.weight", "principled_metallicInvTex", "outAverage"));
    EXPECT_TRUE(fedBy("principled.normal", "principled_normalTex", "outNormal"));

    ASSERT_EQ(scene->undoList().size(), 1u);
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(scene->nodeCount(), before);
    EXPECT_TRUE(node("principled_colorTex").isNull());
    // Undo brings back the very node the fixture still holds, not a copy of it.
    EXPECT_EQ(node("src"), pbr);
}

} // namespace
