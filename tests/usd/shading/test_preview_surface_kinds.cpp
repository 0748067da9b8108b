// Which material node a preview surface becomes, and what the emitter,
// quick and pbr materials take from it.

#include "tests/usd/shading/preview_surface_support.h"

namespace usd_shading_test {
namespace {

// Translates small preview surfaces, given as USD attribute lines, and checks the node that comes
// back: its type first, then the values and links of its members. The type token picks between
// uber, quickMaterial, emitter and pbr, and the tests then cover what each of these takes from the
// shader's inputs. Members in an uber's layers are read by layer and name, the rest straight from
// the node by name. Textures and spectra are nodes of their own, so a member that uses one holds a
// link written as node id, dot, output. The value under that link is kept and checked separately.
struct RealMember {
    char const* layer;
    char const* name;
    double value;
};

// With nothing authored, each value below is a default of the translation. The test therefore pins
// the whole starting state that the other uber tests depart from.
TEST_F(PreviewSurfaceTest, ABareSurfaceIsAnUberOfTheDefaults)
{
    Node uber = surface("");
    ASSERT_TRUE(uber);
    EXPECT_EQ(uber.type(), String("uber"));
    // The id comes from the shader's path, with /Mat/Surface showing up as _Mat_Surface, while the
    // display name is the material's name alone.
    EXPECT_EQ(uber.id(), String("__Mat_Surface"));
    EXPECT_EQ(uber.displayName(), String("Mat"));
    RealMember const members[] = {
        {"base", "weight", 1},           {"base", "diffuseRoughness", 0}, {"base", "metallic", 0},
        {"base", "metallicRoughness", 50}, {"base", "anisotropy", 0},   {"base", "rotation", 0},
        {"specular", "weight", 1},       {"specular", "ior", 1.5},        {"specular", "roughness", 50},
        {"specular", "anisotropy", 0},   {"specular", "rotation", 0},     {"transmission", "weight", 0},
        {"transmission", "depth", 3},    {"transmission", "ior", 1.5},    {"transmission", "roughness", 50},
        {"transmission", "anisotropy", 0}, {"transmission", "rotation", 0}, {"transmission", "abbe", 59},
        {"subsurface", "weight", 0},     {"subsurface", "scale", 3},      {"subsurface", "anisotropy", 0},
        {"thinMedium", "weight", 0},     {"thinMedium", "albedo", 0},     {"thinMedium", "anisotropy", 0},
        {"thinFilm", "thickness", 0},    {"thinFilm", "ior", 1.5},
    };
    // Values are compared exactly, and each member must also be unlinked, because a link would
    // override a correct default. The streamed layer and name say which row of the table failed.
    for (RealMember const& m : members) {
        EXPECT_EQ(real(uber, m.layer, m.name), m.value) << m.layer << "." << m.name;
        EXPECT_EQ(link(uber, m.layer, m.name), "") << m.layer << "." << m.name;
    }
    char const* const colours[][2] = {{"base", "color"},       {"transmission", "color"}, {"subsurface", "color"},
                                      {"subsurface", "radius"}, {"thinMedium", "color"},  {"thinMedium", "scattering"}};
    for (auto const& c : colours) {
        // A default colour has to be the neutral grey and fully opaque. It is read as doubles, so
        // the comparison with defaultGrey is exact too.
        tq::math::Rgbad const colour = member(uber, c[0], c[1]).asRgba();
        EXPECT_EQ(colour[0], defaultGrey) << c[0] << "." << c[1];
        EXPECT_EQ(colour[2], defaultGrey) << c[0] << "." << c[1];
        EXPECT_EQ(colour[3], 1.0) << c[0] << "." << c[1];
        EXPECT_EQ(link(uber, c[0], c[1]), "") << c[0] << "." << c[1];
    }
    // Booleans and enumerated members need their own accessors, so they stand outside the table of
    // numbers. The substrate is on here; an uber that becomes a sheet has it disabled.
    EXPECT_FALSE(member(uber, "transmission", "dispersion").asBool());
    EXPECT_EQ(text(member(uber, "thinMedium", "substrate")), "enabled");
    EXPECT_EQ(text(member(uber, "thinFilm", "applyTo")), "both");
    EXPECT_EQ(uber[String("opacity")].asReal(), 100.0);
    EXPECT_EQ(linkOf(uber[String("opacity")]), "");
    EXPECT_EQ(linkOf(uber[String("normal")]), "");
    // A node with this name is made only when an opacity threshold is in force, so a bare surface
    // must not leave one in the scene.
    EXPECT_FALSE(node("__Mat_Surface_sop"));
}

TEST_F(PreviewSurfaceTest, AQuickSurfaceTakesTheQuickDefaults)
{
    Node quick = surface(R"(        token quelt:type = "quick")");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick.type(), String("quickMaterial"));
    struct Real {
        char const* input;
        double value;
    };
    // Some members are stored times 100 and others as they are: specularity stays 0.5 and glassIor
    // 1.5. The odd metalAnisotropy is 0.05 held as a float, widened to double and then multiplied
    // by 100, which gives 5.000000074505806 and not 5. The exact comparison below depends on those
    // digits.
    Real const reals[] = {{"roughness", 50},        {"specularity", 0.5},
                          {"translucence", 0.25},   {"emitterEnergy", 1000},
                          {"metalAnisotropy", 5.000000074505806}, {"metalRotation", 0},
                          {"glassIor", 1.5},        {"glassDepth", 3},
                          {"gemIor", 1.5},          {"archGlassIor", 1.5},
                          {"liquidIor", 1.5},       {"liquidDepth", 3},
                          {"opacity", 100}};
    for (Real const& r : reals)
        EXPECT_EQ(quick[String(r.input)].asReal(), r.value) << r.input;
    EXPECT_EQ(text(quick[String("type")]), "diffuse");
    EXPECT_EQ(text(quick[String("emitterUnit")]), "lumen");
    EXPECT_EQ(text(quick[String("gemType")]), "diamond");
    tq::math::Rgbad const colour = quick[String("color")].asRgba();
    EXPECT_EQ(colour[0], defaultGrey);
    EXPECT_EQ(colour[3], 1.0);
    EXPECT_EQ(linkOf(quick[String("color")]), "");
    // The spectrum node belongs to an authored emitterSpd, so the defaults must not create one.
    EXPECT_FALSE(node("__Mat_Surface_spd"));
}

TEST_F(PreviewSurfaceTest, TheKindChoosesTheNodeType)
{
    struct Case {
        char const* lines;
        char const* type;
    };
    // The token is trimmed and matched without regard to case: two spaces, QUICK and a tab still
    // mean quick. It may be a plain attribute or a shading input. A sheet is not a node type of
    // its own but an uber with other settings, and an unknown word falls back to uber as well.
    Case const cases[] = {
        {"        token quelt:type = \"  QUICK\\t\"", "quickMaterial"},
        {"        token quelt:type = \"Emitter\"", "emitter"},
        {"        token inputs:quelt:type = \"pbr\"", "pbr"},
        {"        token quelt:type = \"sheet\"", "uber"},
        {"        token quelt:type = \"uber\"", "uber"},
        {"        token quelt:type = \"other\"", "uber"},
        // Only a token says the kind.
        {"        string quelt:type = \"quick\"", "uber"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lines);
        // The scene keeps the nodes of the earlier cases, all made for the same shader. The type
        // check thus also shows that a surface is not handed an old node of the wrong type.
        Node material = surface(c.lines);
        ASSERT_TRUE(material);
        EXPECT_EQ(material.type(), String(c.type));
    }
}

TEST_F(PreviewSurfaceTest, AnEmitterGlowsInTheEmissiveColourAlone)
{
    // The unit and energy are authored under the quick prefix and differ from the defaults on
    // purpose. An emitter does not read them, so lumen and 1000 must survive the authored watts
    // and 5.
    Node emitter = surface(R"(        token quelt:type = "emitter"
        color3f inputs:emissiveColor = (1, 0.5, 0.25)
        token quelt:quick:emitterUnit = "watts"
        float quelt:quick:emitterEnergy = 5)");
    ASSERT_TRUE(emitter);
    tq::math::Rgbad const colour = emitter[String("color")].asRgba();
    EXPECT_EQ(colour[0], 1.0);
    EXPECT_EQ(colour[1], 0.5);
    EXPECT_EQ(colour[2], 0.25);
    EXPECT_EQ(text(emitter[String("unit")]), "lumen");
    EXPECT_EQ(emitter[String("energy")].asReal(), 1000.0);

    // Without an emissive colour the emitter is black but opaque. It does not fall back to the
    // grey that the surface colours of the other kinds start from.
    Node unlit = surface(R"(        token quelt:type = "emitter")");
    EXPECT_EQ(unlit[String("color")].asRgba()[0], 0.0);
    EXPECT_EQ(unlit[String("color")].asRgba()[3], 1.0);
}

TEST_F(PreviewSurfaceTest, APbrSurfaceKeepsItsPathAndGetsNoNormal)
{
    // The path has blanks at both ends and a capitalised extension, to show that it is trimmed but
    // otherwise kept letter for letter.
    Node pbr = surface(R"(        token quelt:type = "pbr"
        token quelt:pbr:path = "  /Sets/Oak_Bark/Color.PNG "
        float inputs:opacity = 0.5
        normal3f inputs:normal.connect = </Mat/Bumps.outputs:rgb>
        float inputs:displacement.connect = </Mat/Height.outputs:r>)");
    ASSERT_TRUE(pbr);
    EXPECT_EQ(pbr.type(), String("pbr"));
    // The path is cut at its last slash and its last dot. The slash belongs to neither part, while
    // the dot stays with the extension, so the three parts give Color.PNG in /Sets/Oak_Bark again.
    EXPECT_EQ(text(pbr[String("dir")]), "/Sets/Oak_Bark");
    EXPECT_EQ(text(pbr[String("file")]), "Color");
    EXPECT_EQ(text(pbr[String("ext")]), ".PNG");
    // Opacity is the one surface step shown here to reach a pbr node: 0.5 becomes 50.
    EXPECT_EQ(pbr[String("opacity")].asReal(), 50.0);
    // The normal map is built because inputs are read before the kind matters, but nothing links
    // it to the node.
    EXPECT_EQ(linkOf(pbr[String("normal")]), "");
    EXPECT_TRUE(node("__Mat_Bumps")) << "the inputs' networks are translated all the same";
}

TEST_F(PreviewSurfaceTest, TheQuickColourFollowsTheQuickTypeAndTheSpectrum)
{
    struct Case {
        char const* lines;
        char const* link;
        double red;
    };
    // With quick type emitter the emissive colour wins over the diffuse one, bringing both its
    // link and its own 0.5. If no emissive colour is authored, as in the second case, the diffuse
    // input is used even for an emitter, and its unset value leaves the default grey. Without a
    // quick type the surface is diffuse and the emissive colour is ignored, which gives 0.25.
    Case const cases[] = {
        {R"(        token quelt:type = "quick"
        token quelt:quick:type = "Emitter"
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>
        color3f inputs:emissiveColor = (0.5, 0.5, 0.5)
        color3f inputs:emissiveColor.connect = </Mat/Tex2.outputs:rgb>)",
         "__Mat_Tex2.outColor", 0.5},
        {R"(        token quelt:type = "quick"
        token quelt:quick:type = "emitter"
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:g>)",
         "__Mat_Tex.outG", defaultGrey},
        {R"(        token quelt:type = "quick"
        color3f inputs:emissiveColor = (0.5, 0.5, 0.5)
        color3f inputs:diffuseColor = (0.25, 0.25, 0.25))",
         "", 0.25},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lines);
        Node quick = surface(c.lines);
        EXPECT_EQ(linkOf(quick[String("color")]), c.link);
        EXPECT_EQ(quick[String("color")].asRgba()[0], c.red);
    }

    // The pairs become rows of a tab-separated table, wavelength first, with a header line and a
    // line break after the last row. The new node then takes over the link of the colour.
    Node spectral = surface(R"(        token quelt:type = "quick"
        float2[] quelt:quick:emitterSpd = [(400, 0.5), (700, 1)]
        color3f inputs:diffuseColor = (0.25, 0.25, 0.25))");
    Node spd = node("__Mat_Surface_spd");
    ASSERT_TRUE(spd);
    EXPECT_EQ(spd.displayName(), String("Mat SPD"));
    EXPECT_EQ(text(spd[String("type")]), "data");
    EXPECT_EQ(text(spd[String("data")]), "wl\tlumen\n400\t0.5\n700\t1\n");
    EXPECT_EQ(linkOf(spectral[String("color")]), "__Mat_Surface_spd.outColor");
    // The authored diffuse colour stays as the value under the spectrum's link.
    EXPECT_EQ(spectral[String("color")].asRgba()[0], 0.25);
}

} // namespace
} // namespace usd_shading_test
