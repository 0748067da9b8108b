#include "engine/environment/sky_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tq::quelt::arhosek;

constexpr double degrees = 3.14159265358979323846 / 180.0;

// Every line of the reference values published with the model's data set
// (tests/data/sky_model): the sky at many view directions and the sun disc
// at its centre and near its rim.
TEST(SkyModel, ReproducesEveryReferenceValue)
{
    std::string const path = QUELT_TEST_DATA_DIR "/sky_model/reference-values.txt";
    std::ifstream file(path);
    ASSERT_TRUE(file.good()) << path;
    std::string line;
    int sky = 0;
    int disc = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string kind;
        double turbidity, albedo, elevation, theta, gamma, wavelength, expected;
        ASSERT_TRUE(in >> kind >> turbidity >> albedo >> elevation >> theta >> gamma >> wavelength >> expected)
            << line;
        SkyModelState state{};
        ASSERT_TRUE(skymodelstate_alloc_init(state, elevation * degrees, turbidity, albedo, 1.0));
        double got = 0.0;
        if (kind == "sky") {
            got = skymodel_radiance(state, theta * degrees, gamma * degrees, wavelength);
            ++sky;
        } else {
            ASSERT_EQ(kind, "sundisc");
            got = skymodel_solar_radiance(state, theta * degrees, gamma * degrees, wavelength);
            ++disc;
        }
        EXPECT_NEAR(got, expected, std::abs(expected) * 1e-6) << line;
    }
    EXPECT_GT(sky, 0);
    EXPECT_GT(disc, 0);
}

// The eight-lane disc call picks each lane's state and reads wavelengths
// above the model's last band at 720 nm.
TEST(SkyModel, SolarLanesPickTheirStateAndClampTheWavelength)
{
    SkyModelState states[2]{};
    ASSERT_TRUE(skymodelstate_alloc_init(states[0], 30 * degrees, 3.0, 0.2, 1.0));
    ASSERT_TRUE(skymodelstate_alloc_init(states[1], 30 * degrees, 8.0, 0.2, 1.0));
    float const wavelengths[8] = {400.f, 400.f, 720.f, 725.f, 555.f, 555.f, 380.f, 700.f};
    std::uint32_t const indices[8] = {0, 1, 0, 0, 0, 1, 1, 0};
    float out[8];
    double const theta = 60 * degrees;
    skymodel_solar_radiance_full(states, out, wavelengths, indices, theta, 0.0);
    for (int i = 0; i < 8; ++i) {
        double const wl = std::min(static_cast<double>(wavelengths[i]), 720.0);
        EXPECT_FLOAT_EQ(out[i], static_cast<float>(skymodel_solar_radiance(states[indices[i]], theta, 0.0, wl)));
        EXPECT_GT(out[i], 0.f);
    }
    EXPECT_EQ(out[2], out[3]);
    // A hazier sky lets less of the sun through.
    EXPECT_LT(out[1], out[0]);
}

// The eight-lane sky call agrees with the one-lane call lane by lane, each
// lane with its state, black outside the model's bands.
TEST(SkyModel, SkyLanesAgreeWithTheSingleCall)
{
    SkyModelState states[2]{};
    ASSERT_TRUE(skymodelstate_alloc_init(states[0], 20 * degrees, 2.0, 0.1, 1.0));
    ASSERT_TRUE(skymodelstate_alloc_init(states[1], 20 * degrees, 7.5, 0.6, 1.0));
    float const wavelengths[8] = {319.f, 320.f, 400.f, 433.3f, 555.f, 600.f, 720.f, 721.f};
    std::uint32_t const indices[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    for (double const theta : {0.0, 40 * degrees, 89.9 * degrees}) {
        for (double const gamma : {0.01, 1.0, 3.0}) {
            double out[8];
            skymodel_radiance_lanes(states, out, wavelengths, indices, theta, gamma);
            for (int i = 0; i < 8; ++i) {
                double const one = skymodel_radiance(states[indices[i]], theta, gamma, wavelengths[i]);
                EXPECT_NEAR(out[i], one, 1e-12 * std::abs(one)) << i << " " << theta << " " << gamma;
            }
            EXPECT_EQ(out[0], 0.0);
            EXPECT_EQ(out[7], 0.0);
        }
    }
}

TEST(SkyModel, SkyIsBlackOutsideTheModelsBands)
{
    SkyModelState state{};
    ASSERT_TRUE(skymodelstate_alloc_init(state, 45 * degrees, 3.0, 0.2, 1.0));
    EXPECT_EQ(skymodel_radiance(state, 0.5, 0.5, 319.0), 0.0);
    EXPECT_EQ(skymodel_radiance(state, 0.5, 0.5, 721.0), 0.0);
    EXPECT_GT(skymodel_radiance(state, 0.5, 0.5, 720.0), 0.0);
}

} // namespace
