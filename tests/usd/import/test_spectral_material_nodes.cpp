// The nodes of a spectral preview surface: the conductor or dielectric with
// what the preview surface gives it, the spectrum and complex-IOR nodes its
// tables make and how they are linked, the N/K listing, and the thin film
// of a dielectric with all three grids. Every case also checks that no
// input or output the node types lack was asked for.

#include "importer_usd_test_support.h"
#include "spectral_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/log_capture.h"
#include "usd/spectral_material.h"

#include <memory>
#include <string>

namespace {

using tq::String;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::SpectralKind;
using tq::quelt_sdk::SpectralMaterialData;
using tq::quelt_sdk::SpectralSamples;
using tq::quelt_sdk::PreviewSurfaceInputs;
using tq::quelt_sdk::QueltAttributes;

// The default "kx:ior" as the nodes receive it.
constexpr double defaultIor = 1.5250999927520752;

// Defined ahead of the texts below because plain() reads it while they are initialised, and
// globals of one file are initialised in the order they stand.
std::string const five = usd_import_test::floatArray(5, 0.5, 0.1);

std::string plain(char const* table)
{
    return std::string("float kx:") + table + "_start_wavelength = 3.8e-7\nfloat kx:" + table +
           "_end_wavelength = 7.8e-7\nfloat[] kx:" + table + "_spectral_values = " + five + "\n";
}

std::string const us = plain("us");
std::string const nk = plain("acs") + "float[] kx:rcs_spectral_values = " + five + "\n";

// The value count is rows times columns, so grid("erc", 3, 4) writes 12 values beside num_rows 3
// and num_columns 4.
std::string grid(char const* table, int rows, int columns)
{
    std::string const t(table);
    return "float kx:" + t + "_start_wavelength = 4e-7\nfloat kx:" + t + "_end_wavelength = 6e-7\nint kx:" + t +
           "_num_rows = " + std::to_string(rows) + "\nint kx:" + t + "_num_columns = " + std::to_string(columns) +
           "\nfloat[] kx:" + t + "_spectral_values = " + usd_import_test::floatArray(rows * columns, 0.1, 0.01) +
           "\n";
}

// The shapes differ, with 12, 6 and 5 values in 4, 3 and 1 columns, so a column count or table
// that lands on the wrong input shows up in the film case.
std::string const grids = grid("erc", 3, 4) + grid("irc", 2, 3) + grid("tc", 5, 1);

// The connection is tested first, so the source output is looked up only on an input that has one.
// The name must match too, which tells outColor from outAverage on one complexIor.
bool linkedTo(Input const& input, Node const& node, char const* output)
{
    return input.connected() && input.output().node() == node && input.output().name() == output;
}

void expectPoints(Input const& input, SpectralSamples const& samples)
{
    tq::BufRefT<Vec2d> const buffer = input.asBufferT<Vec2d>();
    // A fatal check, since the loop indexes samples.points by the buffer's size. It leaves this
    // helper only, and the calling test carries on.
    ASSERT_EQ(buffer.size(), samples.points.size());
    for (uint64_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], samples.points[i]) << "point " << i;
}

// Each case reads a shader text with data() or fills the data by hand, passes it to make(), and
// then looks in the scene for nodes by id or by type.
class SpectralMaterialNodes : public usd_import_test::ImporterUsdTest {
protected:
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        imp = importer();
        imp->rootId = String("root");
        // Created last, so that nothing logged while the base fixture and importer are set up
        // counts against the case.
        log = std::make_unique<tq_test::LogCapture>();
    }
    // gtest runs this even when the body stopped at a fatal check, so the log is still examined
    // then.
    void TearDown() override
    {
        // The node types declare every input and output the step touches.
        for (char const* text : {"not found in '", "ad hoc", "Cannot set", "Cannot connect"})
            EXPECT_FALSE(log->contains(text)) << log->all();
        // Stricter than the texts above: a single warning or error of whatever wording fails the
        // case, so no case here may provoke one.
        EXPECT_EQ(log->count(tq::LogType::Error) + log->count(tq::LogType::Warning), 0u) << log->all();
    }

    // A failed read is a non-fatal failure, because gtest's ASSERT macros cannot be used in a
    // function that returns a value. The empty data returned then avoids dereferencing a missing
    // result.
    SpectralMaterialData data(char const* kind, std::string const& attributes)
    {
        auto read = tq::quelt_sdk::readSpectralMaterialData(
            shaders.shader(std::string("token kx:type = \"") + kind + "\"\n" + attributes), imp->timeCode);
        EXPECT_TRUE(read);
        return read ? *read : SpectralMaterialData();
    }
    // The id and name are fixed, and the ids looked up in the cases build on them:
    // Shader_Glass_spectrum, Shader_Glass_ior, Shader_Glass_tf and Shader_Glass_tf_ior. A second
    // call in one case therefore meets the nodes of the first.
    Node make(SpectralMaterialData const& d, PreviewSurfaceInputs const& in = {}, QueltAttributes const& quelt = {})
    {
        return tq::quelt_sdk::makeSpectralMaterial(*imp, d, in, quelt, String("Shader_Glass"), String("Glass"));
    }
    Node make(char const* kind, std::string const& attributes, PreviewSurfaceInputs const& in = {},
              QueltAttributes const& quelt = {})
    {
        return make(data(kind, attributes), in, quelt);
    }
    Node named(char const* name) const { return scene.findNode(String(name)); }
    std::size_t count(char const* type) const { return scene.nodes(String(type), false).size(); }
    // A texture that stands for a connected USD input.
    Node texture() { return imp->findOrCreateNode(nullptr, String("fileTexture"), String("Tex"), String("Tex")); }

    usd_import_test::SpectralShaders shaders;
    std::unique_ptr<tq::quelt_sdk::ImporterUsd> imp;
    std::unique_ptr<tq_test::LogCapture> log;
};

// With no table in the text, colour and roughness come from a default PreviewSurfaceInputs.
// Roughness is scaled by 100 on the way, as 0.25 becoming 25 and 0.75 becoming 75 show in later
// cases, so the 50 here stands for 0.5.
TEST_F(SpectralMaterialNodes, AConductorWithoutTablesTakesTheSurfaceValuesOnly)
{
    Node const conductor = make("conductor", "");
    ASSERT_TRUE(conductor);
    EXPECT_STREQ(conductor.type().buf(), "conductor");
    EXPECT_STREQ(conductor.id().buf(), "Shader_Glass");
    EXPECT_STREQ(conductor.displayName().buf(), "Glass");
    EXPECT_EQ(conductor[String("reflectance")].asRgba(), PreviewSurfaceInputs().diffuseColor.value);
    EXPECT_EQ(conductor[String("roughness")].asReal(), 50.0);
    EXPECT_FALSE(conductor[String("reflectance")].connected());
    EXPECT_FALSE(conductor[String("roughness")].connected());
    EXPECT_EQ(count("spectrum") + count("complexIor") + count("thinFilm"), 0u);
}

// The spectrum takes the place of the texture on reflectance, while roughness, which no table
// supplies, keeps its texture link.
TEST_F(SpectralMaterialNodes, AConductorSpectrumOverridesATexturedColour)
{
    Node const tex = texture();
    PreviewSurfaceInputs in;
    in.diffuseColor.value = Rgbad{0.25, 0.5, 0.75, 1.0};
    in.diffuseColor.connection.node = tex;
    in.diffuseColor.connection.sourceName = String("rgb");
    // A single channel of the texture drives the roughness.
    in.roughness.value = 0.25f;
    in.roughness.connection.node = tex;
    in.roughness.connection.sourceName = String("r");
    SpectralMaterialData const d = data("conductor", us + nk);
    Node const conductor = make(d, in);

    Node const spectrum = named("Shader_Glass_spectrum");
    ASSERT_TRUE(spectrum);
    EXPECT_STREQ(spectrum.type().buf(), "spectrum");
    EXPECT_STREQ(spectrum.displayName().buf(), "Glass Spectrum");
    expectPoints(spectrum[String("points")], d.us);
    Input const reflectance = conductor[String("reflectance")];
    EXPECT_TRUE(linkedTo(reflectance, spectrum, "outColor"));
    // The value underneath is the colour Prep derived from the points.
    EXPECT_EQ(reflectance.asRgba(), spectrum.output(String("outColor")).asRgba());
    EXPECT_NE(reflectance.asRgba(), in.diffuseColor.value);
    // The number is written even though the input is linked: 0.25 times 100.
    EXPECT_EQ(conductor[String("roughness")].asReal(), 25.0);
    EXPECT_TRUE(linkedTo(conductor[String("roughness")], tex, "outR"));
    // With a spectrum, N and K make no node of their own.
    EXPECT_EQ(count("complexIor"), 0u);
}

TEST_F(SpectralMaterialNodes, AConductorWithNAndKIsDrivenByAComplexIor)
{
    SpectralMaterialData const d = data("conductor", nk + grids);
    Node const conductor = make(d);
    Node const ior = named("Shader_Glass_ior");
    ASSERT_TRUE(ior);
    EXPECT_STREQ(ior.type().buf(), "complexIor");
    EXPECT_STREQ(ior.displayName().buf(), "Glass (N/K)");
    EXPECT_TRUE(linkedTo(conductor[String("reflectance")], ior, "outColor"));
    EXPECT_STREQ(ior[String("type")].asString().buf(), "data");
    expectPoints(ior[String("iorN")], d.n);
    expectPoints(ior[String("iorK")], d.k);
    // The wording is tied to the kind: a conductor's note says "are embedded", a dielectric's "are
    // directly embedded", so neither prefix matches the other.
    EXPECT_TRUE(String(ior[String("data")].asString()).startsWith(
        String("# This data will have no effect, as N/K data are embedded.\n")));
    // A conductor never takes a film, whatever grids it carries.
    EXPECT_EQ(count("spectrum") + count("thinFilm"), 0u);
    EXPECT_EQ(count("complexIor"), 1u);
    EXPECT_FALSE(conductor[String("thinFilm")].asNode());
}

// Unlike on a conductor, the two tables do not compete: the spectrum feeds transmittance through
// outColor, and N and K feed ior through outAverage.
TEST_F(SpectralMaterialNodes, ADielectricTakesBothSpectrumAndIndex)
{
    QueltAttributes quelt;
    quelt.dispersion = true;
    quelt.abbe = 40.5f;
    // The surface colour and roughness mean nothing to a dielectric.
    PreviewSurfaceInputs in;
    in.diffuseColor.connection.node = texture();
    in.roughness.value = 0.0f;
    Node const dielectric = make("dielectric", us + nk, in, quelt);
    EXPECT_STREQ(dielectric.type().buf(), "dielectric");
    EXPECT_TRUE(dielectric[String("dispersion")].asBool());
    EXPECT_EQ(dielectric[String("abbe")].asReal(), 40.5);
    Node const spectrum = named("Shader_Glass_spectrum");
    Node const ior = named("Shader_Glass_ior");
    EXPECT_TRUE(linkedTo(dielectric[String("transmittance")], spectrum, "outColor"));
    EXPECT_TRUE(linkedTo(dielectric[String("ior")], ior, "outAverage"));
    EXPECT_EQ(dielectric[String("ior")].asReal(), defaultIor);
    EXPECT_TRUE(String(ior[String("data")].asString()).startsWith(
        String("# This data will have no effect, as N/K data are directly embedded.\n")));
}

TEST_F(SpectralMaterialNodes, ADielectricKeepsWhatItsTablesDoNotGive)
{
    // N and K only: the transmittance stays the node type's.
    Node const withIndex = make("dielectric", "float kx:ior = 1.7\n" + nk);
    // The index passes through a float, and 1.7f widened to double is about 1.70000005, so
    // comparing with plain 1.7 would fail.
    EXPECT_EQ(withIndex[String("ior")].asReal(), static_cast<double>(1.7f));
    EXPECT_TRUE(linkedTo(withIndex[String("ior")], named("Shader_Glass_ior"), "outAverage"));
    EXPECT_FALSE(withIndex[String("transmittance")].connected());
    EXPECT_EQ(withIndex[String("transmittance")].asRgba(), (Rgbad{0.9, 0.9, 0.9, 1.0}));

    // No table at all: dispersion and abbe only.
    Node const bare = tq::quelt_sdk::makeSpectralMaterial(*imp, data("dielectric", ""), {}, {}, String("Bare"),
                                                          String("Bare"));
    EXPECT_FALSE(bare[String("dispersion")].asBool());
    EXPECT_EQ(bare[String("abbe")].asReal(), 59.0);
    // This is 1.51 and not defaultIor: without N and K or a film, the default kx:ior is not
    // written to the node.
    EXPECT_EQ(bare[String("ior")].asReal(), 1.51);
    EXPECT_FALSE(bare[String("ior")].connected());
    EXPECT_FALSE(bare[String("transmittance")].connected());
    EXPECT_FALSE(scene.findNode(String("Bare_spectrum")));
    EXPECT_FALSE(scene.findNode(String("Bare_ior")));
}

// The data is filled by hand, so the exact numbers printed are known, and the present flags have
// to be set along with the points.
TEST_F(SpectralMaterialNodes, TheListingWritesBothBlocksUnderOneHeader)
{
    SpectralMaterialData d;
    d.kind = SpectralKind::Dielectric;
    d.n.points.push_back(Vec2d{550.0, 1.25});
    // A small value must come out as 0.000001, not in exponent form, while 550.0 loses its
    // trailing zero.
    d.n.points.push_back(Vec2d{600.5, 1e-6});
    d.n.present = true;
    d.k.points.push_back(Vec2d{400.0, 0.5});
    d.k.present = true;
    make(d);
    EXPECT_STREQ(named("Shader_Glass_ior")[String("data")].asString().buf(),
                 "# This data will have no effect, as N/K data are directly embedded.\n"
                 "# ----------------\n"
                 "w\tn\n"
                 "550\t1.25\n"
                 "600.5\t0.000001\n"
                 "\n"
                 "w\tn\n"
                 "400\t0.5\n"
                 "\n");
}

// Both calls use the same id, so the second finds the existing nodes and updates them: roughness
// goes from 10 to 75 and no second conductor or spectrum appears.
TEST_F(SpectralMaterialNodes, TranslatingAgainReusesTheNodes)
{
    PreviewSurfaceInputs first;
    first.roughness.value = 0.1f;
    Node const a = make("conductor", us, first);
    PreviewSurfaceInputs second;
    second.roughness.value = 0.75f;
    Node const b = make("conductor", us, second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(count("conductor"), 1u);
    EXPECT_EQ(count("spectrum"), 1u);
    EXPECT_EQ(b[String("roughness")].asReal(), 75.0);
}

// The dielectric points at the film through its thinFilm input, and the film takes its index from
// a complexIor that holds the grids.
TEST_F(SpectralMaterialNodes, ADielectricWithAllThreeGridsGetsAThinFilm)
{
    SpectralMaterialData const d = data("dielectric", grids);
    Node const dielectric = make(d);
    Node const film = named("Shader_Glass_tf");
    Node const filmIor = named("Shader_Glass_tf_ior");
    ASSERT_TRUE(film);
    ASSERT_TRUE(filmIor);
    EXPECT_STREQ(film.type().buf(), "thinFilm");
    EXPECT_STREQ(film.displayName().buf(), "Glass");
    EXPECT_STREQ(filmIor.type().buf(), "complexIor");
    EXPECT_STREQ(filmIor.displayName().buf(), "Glass (ERC/IRC/TC)");

    EXPECT_EQ(dielectric[String("thinFilm")].asNode(), film);
    // With a film the default index is written to the dielectric as well, whereas
    // AMissingGridMakesNoFilm finds 1.51 there.
    EXPECT_EQ(dielectric[String("ior")].asReal(), defaultIor);
    EXPECT_FALSE(dielectric[String("ior")].connected());
    EXPECT_EQ(film[String("ior")].asReal(), defaultIor);
    EXPECT_TRUE(linkedTo(film[String("ior")], filmIor, "outAverage"));
    EXPECT_EQ(film[String("thickness")].asReal(), 400.0);

    EXPECT_STREQ(filmIor[String("type")].asString().buf(), "data");
    EXPECT_STREQ(filmIor[String("data")].asString().buf(),
                 "This data will have no effect, as ERC/IRC/TC data are directly embedded.");
    EXPECT_EQ(filmIor[String("ercCols")].asUInt(), 4u);
    EXPECT_EQ(filmIor[String("ircCols")].asUInt(), 3u);
    EXPECT_EQ(filmIor[String("tcCols")].asUInt(), 1u);
    // Pins the size at 3 rows of 4, since expectPoints would also accept two empty lists.
    ASSERT_EQ(d.erc.points.size(), 12u);
    expectPoints(filmIor[String("ercData")], d.erc);
    expectPoints(filmIor[String("ircData")], d.irc);
    expectPoints(filmIor[String("tcData")], d.tc);
    EXPECT_EQ(count("complexIor"), 1u);
}

// N and K and the grids each get a complexIor of their own, so the dielectric and its film can
// follow different indices.
TEST_F(SpectralMaterialNodes, TheFilmIndexIsASecondComplexIor)
{
    Node const dielectric = make("dielectric", "float kx:ior = 1.6\n" + nk + grids);
    EXPECT_TRUE(linkedTo(dielectric[String("ior")], named("Shader_Glass_ior"), "outAverage"));
    EXPECT_EQ(dielectric[String("ior")].asReal(), static_cast<double>(1.6f));
    EXPECT_TRUE(linkedTo(named("Shader_Glass_tf")[String("ior")], named("Shader_Glass_tf_ior"), "outAverage"));
    EXPECT_EQ(count("complexIor"), 2u);
}

// Two of the three grids give nothing at all: neither the film nor the complexIor that would feed
// it is made.
TEST_F(SpectralMaterialNodes, AMissingGridMakesNoFilm)
{
    Node const dielectric = make("dielectric", grid("erc", 3, 4) + grid("irc", 2, 3));
    EXPECT_FALSE(dielectric[String("thinFilm")].asNode());
    EXPECT_EQ(count("thinFilm") + count("complexIor"), 0u);
    EXPECT_EQ(dielectric[String("ior")].asReal(), 1.51);
}

} // namespace
