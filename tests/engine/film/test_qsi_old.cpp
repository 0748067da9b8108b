// The legacy film's accumulation: where samples land and which are dropped,
// concurrent adds, the two set-ups, what a loaded film keeps, and the small
// queries.

#include "engine/film/qsi_old.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace camera_test;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::half;
using tq::quelt::half4;
using tq::quelt::QsiOld;
using tq::quelt::uint2;

// Adding up the whole image, spare row and column included, reveals a sample wherever it landed,
// not just at an expected place. The product is taken in size_t so that it cannot wrap at 32 bits.
float sumOf(tq::quelt::Vector2d<float, true> const& image)
{
    float s = 0.0f;
    for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i)
        s += image.data[i];
    return s;
}

} // namespace

TEST(QsiOldFilm, SamplesLandOnTheirPixelAndSubPixelOrAreDropped)
{
    QsiOld film;
    ASSERT_TRUE(film.createProduction({8, 6}, 50.0f, nullptr));
    auto& sums = film.buffers.newProduction;
    // The sums have a spare column and row: 8 + 1 = 9 pixels across and 2 * 6 + 1 = 13 sub-pixels
    // down.
    EXPECT_EQ(sums.xyzSums.width, 9u);
    EXPECT_EQ(sums.luminance2x2.height, 13u);

    // x 3.7 falls in pixel 3 and, doubled to 7.4, in sub-pixel 7; y 2.2 gives 2 and 4.
    // luminance2x2 receives the sum of the three components, 1 + 2 + 3 = 6.
    film.addProductionSampleToFilm(float3{1, 2, 3}, float2{3.7f, 2.2f});
    EXPECT_EQ(sums.xyzSums(3, 2).x, 1.0f);
    EXPECT_EQ(sums.xyzSums(3, 2).z, 3.0f);
    EXPECT_EQ(sums.luminance2x2(7, 4), 6.0f);

    // This form takes the pixel and the position inside it: 2 * 2 + 0 = 4 across and 2 * 1 + 1 = 3
    // down.
    film.addProductionSampleToFilm(float3{1, 1, 1}, uint2{2, 1}, float2{0.25f, 0.75f});
    EXPECT_EQ(sums.luminance2x2(4, 3), 3.0f);
    // The far edge lands in the spare column.
    film.addProductionSampleToFilm(float3{1, 0, 0}, float2{8.0f, 0.0f});
    EXPECT_EQ(sums.xyzSums(8, 0).x, 1.0f);
    EXPECT_EQ(sums.luminance2x2(16, 0), 1.0f);

    float const before = sumOf(sums.luminance2x2);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // -0.001 has to be refused before truncation, which would turn it into pixel 0, and 1e30
    // before the conversion to an integer, which is undefined outside the integer's range. 9.0 is
    // one past the spare column 8, and 7.5 lies below the spare row 6.
    float2 const dropped[] = {{nan, 1.0f}, {1.0f, nan}, {-0.5f, 1.0f}, {1.0f, -1e-3f}, {9.0f, 1.0f},
                              {1.0f, 7.5f}, {1e30f, 1.0f}};
    for (float2 p : dropped)
        film.addProductionSampleToFilm(float3{1, 1, 1}, p);
    // Positions inside a pixel run from 0 up to but not including 1, so 1.0 is dropped and not
    // moved to the next pixel.
    for (float2 sub : {float2{1.0f, 0.0f}, float2{0.0f, -0.1f}, float2{nan, 0.0f}})
        film.addProductionSampleToFilm(float3{1, 1, 1}, uint2{1, 1}, sub);
    film.addProductionSampleToFilm(float3{1, 1, 1}, uint2{9, 0}, float2{0, 0});
    EXPECT_EQ(sumOf(sums.luminance2x2), before);
}

TEST(QsiOldFilm, ConcurrentAddsToOnePixelSumExactly)
{
    QsiOld film;
    ASSERT_TRUE(film.createProduction({4, 4}, 50.0f, nullptr));
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20000;
    std::vector<std::thread> threads;
    // The threads all add to the same elements, so an unsynchronised read and write would lose
    // updates and end below 160000.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                film.addProductionSampleToFilm(float3{1, 0, 0}, float2{1.1f, 1.1f});
        });
    for (std::thread& t : threads)
        t.join();
    // Whole numbers below 2^24 add exactly in float.
    EXPECT_EQ(film.buffers.newProduction.xyzSums(1, 1).x, float(kThreads * kPerThread));
    EXPECT_EQ(film.buffers.newProduction.luminance2x2(2, 2), float(kThreads * kPerThread));
}

TEST(QsiOldFilm, SetUpsAndWhatTheyKeep)
{
    QsiOld film;
    // create1x1 makes the sums two larger in each direction, 7 by 6 for 5 by 4, while create1x1_T
    // keeps the exact size. A second create1x1 of the same size reuses the memory, so the pointers
    // stay the same.
    ASSERT_TRUE(film.create1x1({5, 4}));
    EXPECT_EQ(film.buffers.xyz1x1.width, 7u);
    EXPECT_EQ(film.buffers.xyz1x1.height, 6u);
    float3* const sums = film.buffers.xyz1x1.data;
    auto* const rgba = film.buffers.imageRgba8.data;
    ASSERT_TRUE(film.create1x1({5, 4}));
    EXPECT_EQ(film.buffers.xyz1x1.data, sums);
    EXPECT_EQ(film.buffers.imageRgba8.data, rgba);
    EXPECT_EQ(film.solver, nullptr);
    EXPECT_EQ(film.numStages(true), 1u);
    EXPECT_EQ(film.computeNumSamples(), 0u);
    ASSERT_TRUE(film.create1x1_T({5, 3}));
    EXPECT_EQ(film.buffers.xyz1x1.width, 5u);
    EXPECT_EQ(film.buffers.xyz1x1.height, 3u);
    tq::quelt_sdk::Image const image = film.outputImage({});
    ASSERT_TRUE(image.isValid());

    // A loaded film keeps its sums and counts through the set-up and clear.
    ASSERT_TRUE(film.createProduction({3, 2}, 50.0f, nullptr));
    film.addProductionSampleToFilm(float3{2, 0, 0}, float2{0.5f, 0.5f});
    film.buffers.production.sampleCounts(1, 1) = 7;
    film.loaded = true;
    ASSERT_TRUE(film.createProduction({3, 2}, 50.0f, nullptr));
    film.clear();
    EXPECT_EQ(film.buffers.newProduction.xyzSums(0, 0).x, 2.0f);
    EXPECT_EQ(film.buffers.production.sampleCounts(1, 1), 7u);
    EXPECT_EQ(film.computeNumSamples(), 7u);
    film.loaded = false;
    film.clear();
    EXPECT_EQ(film.buffers.newProduction.xyzSums(0, 0).x, 0.0f);
    EXPECT_EQ(film.computeNumSamples(), 0u);
}

TEST(QsiOldFilm, StagesFollowTheEffects)
{
    QsiOld film;
    ASSERT_TRUE(film.createProduction({2, 2}, 50.0f, nullptr));
    struct Case {
        bool diffraction, bloom;
        unsigned int withExtra, without;
    };
    // One stage is the base and each effect adds one. The flag adds a further stage only when an
    // effect is on: both effects give 1 + 2 + 1 = 4, none still gives 1.
    for (Case c : {Case{false, false, 1, 1}, Case{true, false, 3, 2}, Case{false, true, 3, 2},
                   Case{true, true, 4, 3}}) {
        film.camera.diffractionOn = c.diffraction;
        film.camera.bloomOn = c.bloom;
        EXPECT_EQ(film.numStages(true), c.withExtra) << c.diffraction << c.bloom;
        EXPECT_EQ(film.numStages(false), c.without) << c.diffraction << c.bloom;
    }
    // Starts nonzero, so that the call is seen to write its reference argument.
    unsigned long long thisRun = 5;
    EXPECT_EQ(film.totalNumSeconds(thisRun), 0u);
    EXPECT_EQ(thisRun, 0u);
    EXPECT_FALSE(film.isAborting());
}

TEST(QsiOldFilm, GuideSumsKeepGrowingWhereHalvesStall)
{
    QsiOld film;
    ASSERT_TRUE(film.createProduction({1, 1}, 50.0f, nullptr));
    auto& normals = film.buffers.production.normalSums;
    half4 h{half(0.0f), half(0.0f), half(0.0f), half(0.0f)};
    half4 const unit{half(0.0f), half(0.0f), half(1.0f), half(1.0f)};
    for (int i = 0; i < 10000; ++i) {
        normals(0, 0).z += 1.0f;
        normals(0, 0).w += 1.0f;
        // From 2048 on, neighbouring binary16 values are 2 apart: 2049 lies midway and rounds to
        // the even 2048, so each further 1 is lost.
        h += unit;
    }
    EXPECT_EQ(normals(0, 0).z, 10000.0f);
    // The binary16 sum stalls where 1 is below half its spacing.
    EXPECT_EQ(float(h.z), 2048.0f);
    half4 a{half(1.5f), half(-2.0f), half(0.25f), half(65504.0f)};
    // 65504 is the largest finite binary16 value, so doubling it gives infinity and does not wrap.
    a += half4{half(0.5f), half(0.5f), half(0.25f), half(65504.0f)};
    EXPECT_EQ(float(a.x), 2.0f);
    EXPECT_EQ(float(a.y), -1.5f);
    EXPECT_EQ(float(a.z), 0.5f);
    EXPECT_TRUE(std::isinf(float(a.w)));
}

class QsiOldScene : public CameraRig {};

TEST_F(QsiOldScene, SensorSharpnessIsLimitedAndExposureTaken)
{
    QsiOld film;
    // Values outside 0 to 100 are moved to the nearer limit.
    for (auto [given, used] : {std::pair{150.0, 100.0f}, {-5.0, 0.0f}, {30.0, 30.0f}}) {
        ASSERT_TRUE(sens("sharpness").set(given));
        film.setScene(scene);
        EXPECT_EQ(film.sharpness, used) << given;
    }
    EXPECT_NEAR(film.exposure, film.camera.isoFinal() * 0.01f * film.camera.ndFilter() / film.camera.shutterFinal(),
                1e-9f);
}
