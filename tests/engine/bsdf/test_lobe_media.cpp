// Interior media of the lobes: the extinction a colour and depth give, the
// opaque cap, scattering scaled by the scene, complex-index absorption, the
// disabled cases and the random-walk clamps.

#include "tests/engine/material_fixture.h"

#include "engine/base/evaluate_context.h"
#include "engine/bsdf/lobe_media.h"
#include "engine/colour/colour_conversion.h"

#include <cmath>

namespace {

using namespace tq::quelt;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using tq::quelt_sdk::AttrType;
using tq::String;
using tq::math::Rgbad;

class LobeMedia : public MaterialNodesTest {
protected:
    // The base set-up runs first because this one calls through the sdk member. The testScattering
    // type must be defined before scattering() makes a node of it.
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        ASSERT_TRUE(sdk->parseDefs(String(R"({
            "testScattering": {
                "inputs": { "color": { "type": "rgba" }, "albedo": { "type": "real" }, "anisotropy": { "type": "real" } }
            }
        })")));
    }
    Node material() { return make("lambert", ("m" + std::to_string(counter++)).c_str()); }
    Node scattering(Rgbad colour, double albedo, double g)
    {
        Node s = make("testScattering", ("s" + std::to_string(counter++)).c_str());
        add(s, "color", AttrType::Rgba, colour);
        add(s, "albedo", AttrType::Real, albedo);
        add(s, "anisotropy", AttrType::Real, g);
        return s;
    }
    // Shared by both node builders and raised on each call, so names differ within a test: m0,
    // then s1, then m2.
    int counter = 0;
};

VectorizedData bins(std::uint32_t first)
{
    // Only the bin indices are filled; the other fields stay zero. Lanes step by 30 and the mask
    // keeps them inside the 256-entry tables: bins(8) gives 8, 38, 68 up to 218.
    VectorizedData d{};
    for (int i = 0; i < 8; ++i)
        d.index[i] = (first + 30u * unsigned(i)) & 0xffu;
    return d;
}

TEST_F(LobeMedia, ExtinctionFromColourAndDepth)
{
    Node n = material();
    DielectricMedium grey;
    grey.set(add(n, "transmittance", AttrType::Rgba, Rgbad{{0.5, 0.5, 0.5, 1.0}}), 0.03f, Node());
    ASSERT_TRUE(grey.enabled);
    UniformSpec256 T;
    ColorConversion::ReflectanceToSpec256_1964(T, Rgb{0.5f, 0.5f, 0.5f});
    // Extinction is −ln(T)/depth, so a transmittance near 0.5 over 0.03 gives 0.693 / 0.03 ≈ 23.1.
    EXPECT_NEAR(grey.attenuationTable[128], -std::log(T[128]) / 0.03f, 1e-3f);
    EXPECT_NEAR(grey.attenuationTable[128], 23.1f, 0.3f);
    EvaluateContext eval{};
    VectorizedData const vd = bins(8);
    SpecF sigma = specFilled(-1.f);
    ASSERT_TRUE(grey.computeVolumeAttenuation(sigma, eval, vd));
    // Lane 1 of bins(8) is bin 38. The fill of −1 shows that the value was really written.
    EXPECT_EQ(sigma.v[1], grey.attenuationTable[38]);
    EXPECT_FALSE(grey.computeScattering(sigma, vd));

    // Depth 0 keeps the colour at the surface.
    DielectricMedium surface;
    // Dividing by a zero depth is impossible, so the table then holds the transmittance itself.
    // The surface query answers and the volume query declines, the reverse of a medium with depth.
    surface.set(n.findInput(String("transmittance")), 0.f, Node());
    EXPECT_EQ(surface.attenuationTable[40], T[40]);
    SpecF t{};
    ASSERT_TRUE(surface.computeSurfaceTransmittance(t, eval, vd));
    EXPECT_EQ(t.v[0], T[8]);
    EXPECT_FALSE(surface.computeVolumeAttenuation(sigma, eval, vd));

    // Black is opaque, and stays capped when scattering is added.
    Node m = material();
    DielectricMedium black;
    black.set(add(m, "transmittance", AttrType::Rgba, Rgbad{{0.0, 0.0, 0.0, 1.0}}), 0.03f,
              scattering(Rgbad{{1, 1, 1, 1}}, 1.0, 0.3));
    // −ln(0) is infinite, hence the finite cap. Floats near 1e24 lie about 7e16 apart, so a
    // scattering term of ordinary size cannot move the value and exact equality holds.
    EXPECT_EQ(black.attenuationTable[100], 1e24f);
    EXPECT_GT(black.scatteringTable[100], 0.f);
    EXPECT_FLOAT_EQ(black.anisotropy, 0.3f);
}

TEST_F(LobeMedia, ScatteringAndDisabledMedia)
{
    Node n = material();
    // White and unconnected: no medium, unless it scatters.
    DielectricMedium white;
    white.set(add(n, "transmittance", AttrType::Rgba, Rgbad{{1.0, 1.0, 1.0, 1.0}}), 0.03f, Node());
    EXPECT_FALSE(white.enabled);
    DielectricMedium none;
    none.set(tq::quelt_sdk::Input(), 0.03f, Node());
    EXPECT_FALSE(none.enabled);
    EvaluateContext eval{};
    VectorizedData const vd = bins(0);
    SpecF s = specFilled(-1.f);
    // A disabled medium answers false and leaves the output alone, so lane 0 keeps its −1.
    EXPECT_FALSE(white.computeSurfaceTransmittance(s, eval, vd));
    EXPECT_FALSE(white.computeVolumeAttenuation(s, eval, vd));
    EXPECT_EQ(s.v[0], -1.f);

    Rgbad const colour{{0.4, 0.6, 0.2, 1.0}};
    DielectricMedium scattering10;
    scattering10.set(n.findInput(String("transmittance")), 0.03f, scattering(colour, 1.0, 0.0));
    EXPECT_TRUE(scattering10.enabled);
    UniformSpec256 S;
    ColorConversion::ReflectanceToSpec256_1964(S, Rgb{0.4f, 0.6f, 0.2f});
    EXPECT_NEAR(scattering10.scatteringTable[60], 10.f * S[60], 1e-5f);
    // White transmittance: the extinction is the scattering alone.
    EXPECT_NEAR(scattering10.attenuationTable[60], 10.f * S[60], 0.05f);

    // A disabled medium that scatters returns the scattering table.
    DielectricMedium disabledScatter = {};
    disabledScatter.set(tq::quelt_sdk::Input(), 0.03f, Node());
    // The node and table are written by hand after set() has left the medium disabled. Each entry
    // holds its own bin number, so lane 2 of bins(0) must read 60.
    disabledScatter.scatteringNode = scattering(colour, 1.0, 0.0);
    for (int i = 0; i < 256; ++i)
        disabledScatter.scatteringTable[i] = float(i);
    ASSERT_TRUE(disabledScatter.computeVolumeAttenuation(s, eval, vd));
    EXPECT_EQ(s.v[2], 60.f);
}

TEST_F(LobeMedia, ComplexIndexAbsorbsAndRandomWalkClamps)
{
    ComplexIor ior;
    for (unsigned i = 0; i < complexIorBins; ++i)
        ior.kTable[i] = 1.f;
    DielectricMedium metal;
    metal.setComplex(&ior);
    EXPECT_TRUE(metal.enabled);
    // An inverse depth of −1 marks an interior that absorbs by complex index, with no depth of its
    // own.
    EXPECT_EQ(metal.inverseDepth, -1.f);
    // Bin 89 lies at 500.4 nm.
    EXPECT_NEAR(metal.attenuationTable[89], 4.0 * 3.141592653589793 / 500.4e-9, 3e4);
    // Absorption is 4πk/λ; with k = 1 it comes to 12.566 / 500.4e-9 ≈ 2.511e7, inside both
    // tolerances.
    EXPECT_NEAR(metal.attenuationTable[89], 2.5e7, 2e5);

    Node n = material();
    ScatteringRandomWalkMedium rw;
    rw.set(add(n, "radius", AttrType::Rgba, Rgbad{{2.0, 0.5, 3.0, 1.0}}), add(n, "scale", AttrType::Real, 0.25),
           add(n, "color", AttrType::Rgba, Rgbad{{0.2, 1.5, -0.5, 1.0}}), add(n, "anisotropy", AttrType::Real, 1.0));
    // Radius and colour are clamped from above only: 2 and 3 become 1, 0.5 and −0.5 pass
    // unchanged. Anisotropy is held just below 1.
    EXPECT_EQ(rw.radius[0], 1.f);
    EXPECT_EQ(rw.radius[1], 0.5f);
    EXPECT_EQ(rw.radius[2], 1.f);
    EXPECT_EQ(rw.color[1], 1.f);
    EXPECT_EQ(rw.color[2], -0.5f);
    EXPECT_EQ(rw.anisotropy, 0.999999f);
    EXPECT_EQ(rw.scale, 0.25f);
}

TEST_F(LobeMedia, SetForgetsAComplexInterior)
{
    // A lobe rebuilt from a complex-index node into a plain dielectric keeps
    // no trace of the measured absorption.
    ComplexIor ior;
    for (unsigned i = 0; i < complexIorBins; ++i)
        ior.kTable[i] = 1.f;
    DielectricMedium medium;
    medium.setComplex(&ior);
    // Confirms the complex state is in place first; otherwise the checks after set() would pass on
    // a medium that never had one.
    ASSERT_EQ(medium.inverseDepth, -1.f);
    Node n = material();
    medium.set(add(n, "transmittance", AttrType::Rgba, Rgbad{{0.5, 0.5, 0.5, 1.0}}), 0.03f, Node());
    EXPECT_EQ(medium.complexIor, nullptr);
    EXPECT_EQ(medium.depth, 0.03f);
    EXPECT_FLOAT_EQ(medium.inverseDepth, 1.f / 0.03f);
    EXPECT_NEAR(medium.attenuationTable[128], 23.1f, 0.3f);
    EXPECT_FALSE(medium.transmittanceInput.isNull());
}

} // namespace
