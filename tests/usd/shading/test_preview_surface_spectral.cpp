// Preview surfaces that the "kx:" tables make conductors or dielectrics:
// the branch ends with that node, which takes the surface's colour and
// roughness (a conductor) or the system's dispersion and Abbe number (a
// dielectric) and none of the standard material steps.

#include "tests/usd/shading/preview_surface_support.h"

#include "tests/usd/import/spectral_test_support.h"

namespace usd_shading_test {
namespace {

std::string const usTable = "        float kx:us_start_wavelength = 3.8e-7\n"
                            "        float kx:us_end_wavelength = 7.8e-7\n"
                            "        float[] kx:us_spectral_values = " +
                            usd_import_test::floatArray(5, 0.5, 0.1) + "\n";

TEST_F(PreviewSurfaceTest, ASpectralConductorSkipsTheMaterialSteps)
{
    Node conductor = surface(R"(        token kx:type = "conductor"
        token quelt:type = "quick"
        float inputs:opacity = 0.5
        normal3f inputs:normal.connect = </Mat/Bumps.outputs:rgb>
        float inputs:displacement.connect = </Mat/Height.outputs:r>)");
    ASSERT_TRUE(conductor);
    EXPECT_EQ(conductor.type(), String("conductor"));
    EXPECT_EQ(conductor.id(), String("__Mat_Surface"));
    EXPECT_EQ(conductor.displayName(), String("Mat"));
    tq::math::Rgbad const reflectance = conductor[String("reflectance")].asRgba();
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(reflectance[c], defaultGrey);
    EXPECT_EQ(conductor[String("roughness")].asReal(), 50.0);
    // No opacity, normal or displacement step: the maps the inputs made
    // stay in the scene unlinked.
    EXPECT_EQ(conductor[String("opacity")].asReal(), 100.0);
    EXPECT_EQ(linkOf(conductor[String("opacity")]), "");
    EXPECT_EQ(linkOf(conductor[String("normal")]), "");
    EXPECT_EQ(count("normalMap"), 1u);
    EXPECT_EQ(count("bumpMap"), 1u);
    EXPECT_EQ(count("quickMaterial") + count("uber") + count("spectrum") + count("complexIor"), 0u);
}

TEST_F(PreviewSurfaceTest, ASpectralConductorFollowsItsTexturesUnderTheSpectrum)
{
    Node conductor = surface(R"(        token kx:type = "conductor"
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>
        float inputs:roughness = 0.3
        float inputs:roughness.connect = </Mat/Tex.outputs:r>
)" + usTable);
    ASSERT_TRUE(conductor);
    Node const texture = node("__Mat_Tex");
    ASSERT_TRUE(texture);
    // The spectrum replaces the texture's link on the reflectance.
    EXPECT_EQ(linkOf(conductor[String("reflectance")]), "__Mat_Surface_spectrum.outColor");
    EXPECT_EQ(node("__Mat_Surface_spectrum").displayName(), String("Mat Spectrum"));
    // One channel of the texture: its own output, under the value x 100.
    EXPECT_EQ(linkOf(conductor[String("roughness")]), "__Mat_Tex.outR");
    EXPECT_DOUBLE_EQ(conductor[String("roughness")].asReal(), static_cast<double>(0.3f) * 100.0);

    // Translated again: the same nodes, written again.
    EXPECT_EQ(translate("/Mat/Surface"), conductor);
    EXPECT_EQ(count("conductor"), 1u);
    EXPECT_EQ(count("spectrum"), 1u);
}

TEST_F(PreviewSurfaceTest, ASpectralDielectricTakesTheSystemAttributes)
{
    Node dielectric = surface(R"(        token kx:type = "Dielectric"
        bool quelt:dispersion = 1
        float inputs:quelt:abbe = 40
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>
)" + usTable,
                              "Glass");
    ASSERT_TRUE(dielectric);
    EXPECT_EQ(dielectric.type(), String("dielectric"));
    EXPECT_EQ(dielectric.displayName(), String("Glass"));
    EXPECT_TRUE(dielectric[String("dispersion")].asBool());
    EXPECT_EQ(dielectric[String("abbe")].asReal(), 40.0);
    EXPECT_EQ(linkOf(dielectric[String("transmittance")]), "__Glass_Surface_spectrum.outColor");
    EXPECT_EQ(dielectric[String("ior")].asReal(), 1.5250999927520752);
}

TEST_F(PreviewSurfaceTest, AnotherSpectralKindIsAnOrdinarySurface)
{
    Node uber = surface(R"(        token kx:type = "metal")" "\n" + usTable);
    ASSERT_TRUE(uber);
    EXPECT_EQ(uber.type(), String("uber"));
    EXPECT_EQ(count("spectrum"), 0u);
}

} // namespace
} // namespace usd_shading_test
