// The temperature node: its black-body spectrum, which holds within 1 to
// 20000 K, and its display colour, which follows the unclamped temperature.

#include "nodes/spectral/temperature_node.h"

#include "tests/nodes/spectral/spectral_nodes_fixture.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cmath>
#include <limits>

namespace {

using namespace spectral_nodes_test;

using TemperatureNodes = SpectralNodes;

TEST_F(TemperatureNodes, TheDefaultSpectrumSamplesEveryNanometre)
{
    impl::Node* node = make("temperature");
    EXPECT_EQ(tq::quelt_sdk::Node(node).findInput(String("value")).asReal(), 6503.0) << "the declared default";
    ASSERT_TRUE(node->nodePrep());
    BufRefT<Vec2d> const spectrum = pairsOf(node, "outSpectrum");
    ASSERT_EQ(spectrum.size(), 401u);
    for (uint64_t i = 0; i < spectrum.size(); ++i)
        ASSERT_EQ(spectrum[i][0], 380.0 + static_cast<double>(i));
    // Half of Planck's radiance: 2.1211e13 W sr^-1 m^-3 at 560 nm.
    EXPECT_NEAR(spectrum[180][1], 2.1211e13, 0.0001e13);
    // Against the law itself, in the form with 2hc^2 halved.
    double const h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23, lambda = 500e-9;
    double const planck = 2 * h * c * c / std::pow(lambda, 5) / std::expm1(h * c / (lambda * k * 6503.0));
    EXPECT_NEAR(spectrum[120][1] / (planck / 2), 1.0, 1e-12);
    EXPECT_EQ(colorOf(node), (Rgbad{1.0, 252 / 255.0, 1.0, 1.0}));
}

TEST_F(TemperatureNodes, TheSpectrumHoldsWithinItsRangeAndTheColourDoesNot)
{
    impl::Node* node = make("temperature");
    auto spectrumAt = [&](double kelvin) {
        EXPECT_TRUE(in(node, "value")->setReal(kelvin)) << kelvin;
        EXPECT_TRUE(node->nodePrep()) << kelvin;
        return copyOf(pairsOf(node, "outSpectrum"));
    };
    // 1 K: exp overflows at every wavelength, and the radiance is 0.
    for (double cold : {0.0, -40.0, std::numeric_limits<double>::quiet_NaN(), 1.0}) {
        std::vector<Vec2d> const spectrum = spectrumAt(cold);
        ASSERT_EQ(spectrum.size(), 401u) << cold;
        for (Vec2d const& p : spectrum)
            ASSERT_EQ(p[1], 0.0) << cold << " K at " << p[0];
    }
    std::vector<Vec2d> const hottest = spectrumAt(20000.0);
    std::vector<Vec2d> const hotter = spectrumAt(50000.0);
    ASSERT_EQ(hotter.size(), hottest.size());
    for (std::size_t i = 0; i < hotter.size(); ++i)
        ASSERT_EQ(hotter[i][1], hottest[i][1]) << hotter[i][0];
    // The colour reads the temperature as it is: 50000 K is bluer than 20000 K.
    Rgbad const colour = colorOf(node);
    EXPECT_LT(colour.r(), 169 / 255.0);
    EXPECT_EQ(colour.b(), 1.0);
}

TEST_F(TemperatureNodes, ColoursOfTheFit)
{
    struct Case {
        double kelvin;
        int r, g, b;
    };
    Case const cases[] = {
        {1, 255, 0, 0},          {650.99, 255, 0, 0},     {651, 255, 1, 0},       {1000, 255, 59, 0},
        {2000, 255, 140, 0},     {2001, 255, 140, 21},    {3200, 255, 188, 122},  {5600, 255, 238, 227},
        {6499, 255, 251, 255},   {6500, 255, 255, 255},   {6500.9, 255, 255, 255}, {6501, 255, 252, 255},
        {6503, 255, 252, 255},   {10000, 205, 221, 255},  {20000, 169, 198, 255},
        // Below the input's range, from a connection: red, as at 1 K.
        {0, 255, 0, 0},          {-300, 255, 0, 0},
    };
    impl::Node* node = make("temperature");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kelvin);
        Rgbad const colour = tq::nodes::temperatureColor(c.kelvin);
        EXPECT_EQ(colour, (Rgbad{c.r * 0.00392156862745098, c.g * 0.00392156862745098, c.b * 0.00392156862745098,
                                 1.0}));
    }
    // Through the node: every texture output derives from the same colour.
    ASSERT_TRUE(in(node, "value")->setReal(3200.0));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(colorOf(node), tq::nodes::temperatureColor(3200.0));
    EXPECT_DOUBLE_EQ(real(node, "outAverage"), (255 + 188 + 122) / 3.0 / 255.0);
    EXPECT_DOUBLE_EQ(real(node, "outB"), 122 / 255.0);
}

// A connected temperature is read at Prep for the spectrum and at every
// Eval for the colour.
TEST_F(TemperatureNodes, AConnectedTemperature)
{
    impl::Node* node = make("temperature");
    impl::Node* number = make("number", "k");
    in(number, "max")->setReal(1e6);
    in(number, "value")->setReal(3200.0);
    ASSERT_TRUE(number->nodePrep());
    ASSERT_TRUE(in(node, "value")->connect(out(number, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    double const at3200 = pairsOf(node, "outSpectrum")[180][1];
    EXPECT_EQ(colorOf(node), tq::nodes::temperatureColor(3200.0));

    in(number, "value")->setReal(10000.0);
    ASSERT_TRUE(number->nodePrep());
    EXPECT_EQ(colorOf(node), tq::nodes::temperatureColor(10000.0)) << "the colour follows at once";
    EXPECT_EQ(pairsOf(node, "outSpectrum")[180][1], at3200) << "the spectrum waits for the next Prep";
    ASSERT_TRUE(node->nodePrep());
    EXPECT_GT(pairsOf(node, "outSpectrum")[180][1], at3200);
}

} // namespace
