// Sampling by image noise: the noise of one pixel, the level update as a
// transition table on synthetic images, its independence of the thread
// count, and the viewport's alive list and pick tables.

#include "engine/camera/tonemapping.h"
#include "engine/colour/color_gradient.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "engine/rireri/cpu/guiding_noise.h"
#include "tests/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using tq::quelt::Array;
using tq::quelt::float3;
using tq::quelt::ImageFloat;
using tq::quelt::ImageFloat3;
using tq::quelt::uint2;
using tq::quelt::Vector;
using tq::quelt::Vector2d;
using tq::quelt::rireri::cpu::guiding::SensorNoise;
using tq::quelt::rireri::cpu::guiding::Viewport;

using Pool = tq::quelt::ThreadRegionPoolT<tq::quelt::ThreadRegion>;

// Passes colours through unchanged, so the noise expected in these tests follows from the
// estimates and the pixel colour alone.
class Identity final : public tq::quelt::Tonemapping {
public:
    float3 onCompute(float3 xyz) const override { return xyz; }
};

// Spoils the x channel only; y and z pass through, so a result that ignores the bad channel can
// still be told from one that carries the NaN on.
class NotANumber final : public tq::quelt::Tonemapping {
public:
    float3 onCompute(float3 xyz) const override { return {std::nanf(""), xyz.y, xyz.z}; }
};

// ---- One pixel --------------------------------------------------------------------------

TEST(SensorNoisePixel, AgreementOutliersAndFaults)
{
    Identity identity;
    float3 const grey{0.2f, 0.2f, 0.2f};
    float equal[8];
    std::fill(equal, equal + 8, 0.05f);
    EXPECT_EQ(SensorNoise::PixelNoise(equal, 8, grey, identity, 1.0f), 0.0f);

    // One outlier splits the estimates into a low and a high half.
    float outlier[8];
    std::copy(equal, equal + 8, outlier);
    outlier[3] = 0.25f;
    float const noisy = SensorNoise::PixelNoise(outlier, 8, grey, identity, 1.0f);
    EXPECT_GT(noisy, 0.0f);
    outlier[3] = 0.5f;
    EXPECT_GT(SensorNoise::PixelNoise(outlier, 8, grey, identity, 1.0f), noisy) << "a larger outlier is noisier";
    std::reverse(outlier, outlier + 8);
    outlier[0] = 0.5f;
    EXPECT_FLOAT_EQ(SensorNoise::PixelNoise(outlier, 8, grey, identity, 1.0f),
                    SensorNoise::PixelNoise(outlier, 8, grey, identity, 1.0f));

    // The array still holds eight equal values, which gave 0 above with a count of 8. The 1
    // therefore comes from the count of 0 alone.
    EXPECT_EQ(SensorNoise::PixelNoise(equal, 0, grey, identity, 1.0f), 1.0f) << "no samples: fully noisy";
    NotANumber nan;
    // The estimates disagree here, with 0.5 at indices 0 and 4 and 0.05 elsewhere. The result must
    // be exactly 0 all the same, not merely something other than NaN.
    float const clamped = SensorNoise::PixelNoise(outlier, 8, grey, nan, 1.0f);
    EXPECT_FALSE(std::isnan(clamped)) << "a NaN channel clamps to 1";
    EXPECT_EQ(clamped, 0.0f);
    EXPECT_EQ(SensorNoise::PixelNoise(outlier, 8, float3{0.f, 0.f, 0.f}, identity, 1.0f), 0.0f)
        << "a black pixel has no visible noise";
}

// The estimates are ranked before they are split into halves: their order in
// the images must not matter, ties included.
TEST(SensorNoisePixel, SameNoiseForAnyOrderOfTheEstimates)
{
    Identity identity;
    float3 const colour{0.3f, 0.2f, 0.1f};
    float const cases[][8] = {
        {0.01f, 0.07f, 0.02f, 0.09f, 0.03f, 0.05f, 0.04f, 0.12f},
        {0.05f, 0.05f, 0.02f, 0.08f, 0.02f, 0.05f, 0.3f, 0.0f},
    };
    for (auto const& values : cases) {
        float sums[8];
        std::copy(values, values + 8, sums);
        // next_permutation visits all orders only when it starts from the ascending one, and it
        // returns false after the last. The first row has 8! = 40320 orders; the second, with 0.05
        // three times and 0.02 twice, has 40320 / (6 * 2) = 3360 distinct ones.
        std::sort(sums, sums + 8);
        float const expected = SensorNoise::PixelNoise(sums, 8, colour, identity, 1.0f);
        EXPECT_GT(expected, 0.0f);
        int differing = 0;
        do {
            // The comparison is exact, since any order must lead to the same arithmetic.
            // Mismatches are counted rather than asserted one by one, so a failure gives one
            // message instead of thousands.
            differing += SensorNoise::PixelNoise(sums, 8, colour, identity, 1.0f) != expected ? 1 : 0;
        } while (std::next_permutation(sums, sums + 8));
        EXPECT_EQ(differing, 0) << values[0];
    }
}

// ---- Update -----------------------------------------------------------------------------

// A full image of w x h with its region, every pixel with eight agreeing
// estimates; thresholds and caps decide convergence.
class NoiseImage {
public:
    // Colour and counts cover the whole film even when the region is smaller, because the update
    // addresses them by film pixel. Tests change single values after construction and before the
    // first update.
    NoiseImage(uint2 size, uint2 origin, uint2 region) : size(size)
    {
        EXPECT_TRUE(viewport.create(size, origin, region, 1, true, true, true));
        EXPECT_TRUE(colour.create(size));
        EXPECT_TRUE(counts.create(size));
        for (ImageFloat& image : levels) {
            // Each estimate image has twice the film's width and height, so four texels belong to
            // one pixel. Four times 0.0125 is 0.05, the equal estimate used in the one-pixel test.
            EXPECT_TRUE(image.create({size.x * 2, size.y * 2}));
            image.set(0.0125f);
        }
        for (std::uint32_t y = 0; y < size.y; ++y)
            for (std::uint32_t x = 0; x < size.x; ++x) {
                colour.image(x, y) = {0.2f, 0.2f, 0.2f};
                counts(x, y) = 8;
            }
        // With 8 samples against a cap of 1000, convergence is decided by the noise, which is 0
        // for agreeing estimates. A test that needs noisy pixels sets the threshold to -1, which a
        // noise of 0 cannot meet.
        noise().threshold = 0.1f;
        noise().maxSamples = 1000;
    }

    SensorNoise& noise() { return viewport.sensorNoise; }
    // The state byte of a film pixel. It packs a level and a second value, which at level 0 counts
    // the converged updates in a row; kStopped and kRestarted are particular values of the same
    // byte.
    std::uint8_t byte(std::uint32_t x, std::uint32_t y) { return noise().levels(x, y); }
    // The alive list is both input and output: stopped pixels leave it, restarted ones come back,
    // and it may be reordered.
    void update(Pool& pool) { noise().update(pool, viewport.vPixelsAlive, colour, levels, counts, identity, 1.0f); }
    void update()
    {
        Pool pool(2, false);
        update(pool);
    }

    uint2 size;
    Viewport viewport;
    ImageFloat3 colour;
    Array<ImageFloat, 8u> levels;
    Vector2d<unsigned int, true> counts;
    Identity identity;
};

// Follows the centre of a 3 x 3 image whose pixels all converge. Updates 1 to 7 only raise the
// streak at level 0, the eighth jumps to level 2, and each later one adds a level until the
// twelfth gives 6, the level of kStopped.
TEST(SensorNoiseUpdate, ConvergingNeighbourhoodsRiseAndStop)
{
    tq_test::runWithWatchdog("noise update", [] {
        NoiseImage img({3, 3}, {0, 0}, {3, 3});
        std::vector<int> levelOfCentre;
        for (int u = 1; u <= 12; ++u) {
            img.update();
            levelOfCentre.push_back(SensorNoise::levelOf(img.byte(1, 1)));
            if (u == 7) {
                EXPECT_EQ(img.byte(1, 1), SensorNoise::makeByte(0, 7));
            }
        }
        EXPECT_EQ(levelOfCentre, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 5, 6}));
        EXPECT_EQ(img.byte(1, 1), SensorNoise::kStopped);
        EXPECT_EQ(img.viewport.vPixelsAlive.size, 0u);
        EXPECT_EQ(img.noise().pixelsUnconverged, 0u);
        EXPECT_EQ(img.noise().averageNoise, 0.0f);
    });
}

TEST(SensorNoiseUpdate, FallsBackCapsAndLonePixels)
{
    tq_test::runWithWatchdog("noise cases", [] {
        // One unconverged evaluation resets a pixel whatever its level.
        NoiseImage img({3, 3}, {0, 0}, {3, 3});
        // Ten updates are enough to leave level 0 but not to stop: the eighth gives level 2, the
        // ninth 3 and the tenth 4.
        for (int u = 0; u < 10; ++u)
            img.update();
        ASSERT_EQ(SensorNoise::levelOf(img.byte(1, 1)), 4);
        img.noise().threshold = -1.0f;
        img.update();
        // A byte of 0 means that both the level and the streak are gone, so the pixel has to earn
        // its seven converged updates again.
        EXPECT_EQ(img.byte(1, 1), 0);
        EXPECT_EQ(img.noise().pixelsUnconverged, 9u);
        // Nine pixels with 8 samples each: 9 * 8 = 72.
        EXPECT_EQ(img.noise().samplesUnconverged, 72u);

        // At the cap a pixel converges however noisy.
        NoiseImage capped({3, 3}, {0, 0}, {3, 3});
        capped.noise().threshold = -1.0f;
        // The cap equals the sample count, so this also fixes that the cap is inclusive: 8 samples
        // of 8 count as converged although the threshold can't be met.
        capped.noise().maxSamples = 8;
        capped.update();
        EXPECT_EQ(capped.byte(1, 1), SensorNoise::makeByte(0, 1));

        // Without neighbours in its region a pixel stops on reaching level 5.
        NoiseImage lone({3, 3}, {1, 1}, {1, 1});
        for (int u = 0; u < 10; ++u)
            lone.update();
        EXPECT_EQ(SensorNoise::levelOf(lone.byte(1, 1)), 4);
        // A pixel with neighbours is at level 5 after its eleventh update and stops in the
        // twelfth. This one stops in the eleventh, as there is no neighbour to wait for.
        lone.update();
        EXPECT_EQ(lone.byte(1, 1), SensorNoise::kStopped);
        EXPECT_EQ(lone.viewport.vPixelsAlive.size, 0u);
    });
}

TEST(SensorNoiseUpdate, FallingNeighboursRestartAStoppedPixelOnce)
{
    tq_test::runWithWatchdog("restart", [] {
        // D A B C E in one row: B stopped; A and C at the cap (converged, level
        // 5); D and E noisy, so A and C fall below 5 and restart B.
        NoiseImage img({5, 1}, {0, 0}, {5, 1});
        img.noise().threshold = -1.0f;
        img.noise().maxSamples = 100;
        // Only A and C reach the cap of 100; D, B and E keep their 8 samples and stay noisy under
        // the threshold of -1.
        img.counts(1, 0) = img.counts(3, 0) = 100;
        img.noise().levels(1, 0) = img.noise().levels(3, 0) = SensorNoise::makeByte(5, 5);
        img.noise().levels(2, 0) = SensorNoise::kStopped;
        Vector<unsigned int, true>& alive = img.viewport.vPixelsAlive;
        // The list is rebuilt by hand because the constructor listed all five pixels, while a
        // stopped pixel must not be in it. In a film of one row the list index is simply x.
        alive.size = 0;
        for (unsigned p : {0u, 1u, 3u, 4u})
            *alive.add() = p;
        img.update();
        // A and C both fall next to B in the same update, yet B may be listed only once; a
        // duplicate would make the list longer than the five pixels of the region.
        EXPECT_EQ(std::count(alive.begin(), alive.end(), 2u), 1);
        EXPECT_EQ(alive.size, 5u);
        EXPECT_EQ(img.byte(2, 0), SensorNoise::kRestarted);
        // Only the level drops, from 5 to 1; the second value stays at 5.
        EXPECT_EQ(img.byte(1, 0), SensorNoise::makeByte(1, 5));
    });
}

TEST(SensorNoiseUpdate, StopCandidatesAreCappedAndTheListResorted)
{
    tq_test::runWithWatchdog("stops", [] {
        NoiseImage many({100, 50}, {0, 0}, {100, 50});
        // With every pixel at level 5 no neighbour holds another back, so all 5000 are candidates
        // to stop. One update takes 4096 of them and leaves 904 alive.
        for (std::uint32_t y = 0; y < 50; ++y)
            for (std::uint32_t x = 0; x < 100; ++x)
                many.noise().levels(x, y) = SensorNoise::makeByte(5, 5);
        many.update();
        EXPECT_EQ(std::count(many.noise().levels.data, many.noise().levels.data + 5000, SensorNoise::kStopped),
                  4096);
        EXPECT_EQ(many.viewport.vPixelsAlive.size, 5000u - 4096u);

        // A row of 1000 listed backwards; a block of level-5 pixels stops its
        // inner ones. 10 stops leave the list as it is, 16 sort it.
        for (unsigned inner : {10u, 16u}) {
            NoiseImage row({1000, 1}, {0, 0}, {1000, 1});
            Vector<unsigned int, true>& alive = row.viewport.vPixelsAlive;
            // The reversed list shows whether a sort took place: it stays descending if not. In a
            // single row, Morton order is the same as ascending x, so a plain is_sorted can check
            // it.
            std::reverse(alive.begin(), alive.end());
            // The block is two pixels longer than the number of stops, since its two end pixels
            // each touch a pixel of level 0 and have to go on. For 10 stops it covers x = 100 to
            // 111, and 101 to 110 stop.
            for (unsigned x = 100; x < 100 + inner + 2; ++x)
                row.noise().levels(x, 0) = SensorNoise::makeByte(5, 5);
            row.update();
            ASSERT_EQ(alive.size, 1000u - inner);
            EXPECT_EQ(std::is_sorted(alive.begin(), alive.end()), inner == 16u) << inner;
            // Changes pile up over updates until a sort clears them. For this list, 10 are too few
            // to trigger one and 16 are enough.
            EXPECT_EQ(row.noise().changesSinceSort, inner == 16u ? 0u : inner);
        }
    });
}

TEST(SensorNoiseUpdate, ResortGivesMortonOrderOfTheSamePixels)
{
    tq_test::runWithWatchdog("morton order", [] {
        // x in the even bits, y in the odd ones, 16 bits of each.
        auto code = [](std::uint32_t p, std::uint32_t w) {
            // Example for a film width of 37: p = 75 is x = 1, y = 2. Bit 0 of x goes to bit 0 and
            // bit 1 of y to bit 3, which makes the code 1 + 8 = 9.
            std::uint32_t const x = (p % w) & 0xFFFFu;
            std::uint32_t const y = (p / w) & 0xFFFFu;
            std::uint32_t c = 0;
            for (unsigned b = 0; b < 16; ++b)
                c |= ((x >> b) & 1u) << (2 * b) | ((y >> b) & 1u) << (2 * b + 1);
            return c;
        };
        struct Case {
            uint2 size, origin, region;
        };
        for (Case const& c : {
                 Case{{37, 23}, {0, 0}, {37, 23}},
                 // A region inside a larger film: the list holds film pixels.
                 Case{{300, 260}, {13, 7}, {270, 241}},
                 // Wider than 16 bits of x: codes tie, the order by code holds.
                 Case{{70000, 2}, {0, 0}, {70000, 2}},
             }) {
            SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y));
            NoiseImage img(c.size, c.origin, c.region);
            Vector<unsigned int, true>& alive = img.viewport.vPixelsAlive;
            std::mt19937 shuffle(7);
            std::shuffle(alive.begin(), alive.end(), shuffle);
            std::vector<unsigned> before(alive.begin(), alive.end());
            // Enough changes pending that this update sorts.
            img.noise().changesSinceSort = static_cast<std::uint32_t>(alive.size);
            img.update();
            // All pixels start at level 0 and none can stop in the first update, so the list may
            // change in order but not in length.
            ASSERT_EQ(alive.size, before.size());
            EXPECT_EQ(img.noise().changesSinceSort, 0u);
            std::uint32_t const w = c.size.x;
            EXPECT_TRUE(std::is_sorted(alive.begin(), alive.end(),
                                       [&](unsigned a, unsigned b) { return code(a, w) < code(b, w); }));
            // In the film 70000 wide, columns 65536 to 69999 have the same low 16 bits as columns
            // 0 to 4463, so equal codes are right there and the strict check would fail.
            if (w <= 0x10000u) {
                for (std::size_t i = 1; i < alive.size; ++i)
                    ASSERT_LT(code(alive[i - 1], w), code(alive[i], w)) << "distinct pixels, distinct codes";
            }
            std::vector<unsigned> after(alive.begin(), alive.end());
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before) << "the same pixels, each once";
        }
    });
}

TEST(SensorNoiseUpdate, SameResultOnAnyNumberOfThreads)
{
    tq_test::runWithWatchdog("thread independence", [] {
        std::vector<std::uint8_t> bytes[3];
        std::vector<unsigned> lists[3];
        float averages[3];
        int k = 0;
        for (unsigned threads : {1u, 4u, 16u}) {
            NoiseImage img({40, 30}, {2, 3}, {35, 25});
            // Seeded anew for each thread count, so all three runs start from the same levels and
            // estimates. A generator shared between the runs would compare different images.
            std::mt19937 rng(77);
            std::uniform_int_distribution<int> level(0, 5);
            std::uniform_int_distribution<int> streak(0, 7);
            std::uniform_real_distribution<float> sum(0.0f, 0.05f);
            for (std::uint32_t y = 0; y < 30; ++y)
                for (std::uint32_t x = 0; x < 40; ++x) {
                    int const l = level(rng);
                    // At level 0 the second value is a streak from 0 to 7; at the higher levels it
                    // is equal to the level.
                    img.noise().levels(x, y) =
                        SensorNoise::makeByte(unsigned(l), unsigned(l == 0 ? streak(rng) : std::min(l, 5)));
                }
            for (ImageFloat& image : img.levels)
                for (std::uint32_t y = 0; y < 60; ++y)
                    for (std::uint32_t x = 0; x < 80; ++x)
                        image.at(x, y) = sum(rng);
            img.noise().threshold = 0.2f;
            Pool pool(threads, false);
            img.update(pool);
            bytes[k].assign(img.noise().levels.data, img.noise().levels.data + 1200);
            lists[k].assign(img.viewport.vPixelsAlive.begin(), img.viewport.vPixelsAlive.end());
            averages[k] = img.noise().averageNoise;
            ++k;
        }
        for (int i = 1; i < 3; ++i) {
            // Bytes and lists must agree exactly, the order of the list included. The average
            // alone gets a tolerance, since float sums depend on the order of addition.
            EXPECT_EQ(bytes[i], bytes[0]) << i;
            EXPECT_EQ(lists[i], lists[0]) << i;
            EXPECT_NEAR(averages[i], averages[0], 1e-5f * std::max(1.0f, averages[0]));
        }
    });
}

TEST(SensorNoiseUpdate, NeighbourDataStaysInsideTheRegion)
{
    Vector2d<unsigned char, true> levels;
    ASSERT_TRUE(levels.create({3, 3}));
    std::fill(levels.data, levels.data + 9, SensorNoise::makeByte(3, 2));
    levels(0, 0) = 0; // level 0 counts as 0
    // The centre touches the pixel at (0, 0), whose level 0 brings the result down to 0.
    EXPECT_EQ(SensorNoise::GetNeighbourData(levels, {0, 0}, {3, 3}, {1, 1}), 0);
    // Here every neighbour holds makeByte(3, 2), and the result is 2, not the level 3.
    EXPECT_EQ(SensorNoise::GetNeighbourData(levels, {1, 1}, {3, 3}, {2, 2}), 2);
    // The third argument is the exclusive end corner of the region, not its size: from {1, 1} to
    // {2, 2} there is only the pixel itself. The 5 returned then lets a lone pixel stop on
    // reaching level 5.
    EXPECT_EQ(SensorNoise::GetNeighbourData(levels, {1, 1}, {2, 2}, {1, 1}), 5) << "no neighbour in the region";
}

// ---- Viewport ---------------------------------------------------------------------------

TEST(Viewport, AliveListAndPickTables)
{
    Viewport v;
    ASSERT_TRUE(v.create({10, 8}, {4, 5}, {3, 2}, 1, true, true, true));
    // The list holds film indices, y * 10 + x: the region's first pixel (4, 5) is 54 and its last,
    // (6, 6), is 66.
    EXPECT_EQ(std::vector<unsigned>(v.vPixelsAlive.begin(), v.vPixelsAlive.end()),
              (std::vector<unsigned>{54, 55, 56, 64, 65, 66}));
    EXPECT_FLOAT_EQ(v.sensorNoise.thresholds[0], 0.10999999f);
    EXPECT_FLOAT_EQ(v.sensorNoise.thresholds[15], 0.79984236f);

    // Each run of eight entries must contain all of 0 to 7. Eight entries can set eight different
    // bits only if each value occurs once, so every group is a permutation.
    for (std::uint32_t g = 0; g < Viewport::kPickEntries / 8; ++g) {
        unsigned seen = 0;
        for (unsigned i = 0; i < 8; ++i)
            seen |= 1u << v.pickBuffer[8 * g + i];
        ASSERT_EQ(seen, 0xFFu) << "group " << g;
    }
    // A pixel's offset shifts its sequence by whole groups of eight, so it still starts on a group
    // boundary. The index wraps at 524288, the first sample past the end reading entry 0 again.
    v.pickOffsets[3] = 0;
    EXPECT_EQ(v.pick(524287, 3), v.pickBuffer[524287]);
    EXPECT_EQ(v.pick(524288, 3), v.pickBuffer[0]);
    v.pickOffsets[3] = 0xFFFF;
    // With the largest offset the index is 8 + 8 * 65535 = 524288, which wraps to 0.
    EXPECT_EQ(v.pick(8, 3), v.pickBuffer[(8u + 8u * 0xFFFFu) % 524288u]);

    // A second create continues the generator: other tables.
    std::vector<unsigned char> first(v.pickBuffer.begin(), v.pickBuffer.begin() + 64);
    // A new object starts from the fixed seed, so its first tables equal those of v although the
    // region differs. Only a second create on the same object moves on to other tables.
    Viewport empty;
    ASSERT_TRUE(empty.create({10, 8}, {4, 5}, {0, 2}, 1, true, true, true));
    EXPECT_EQ(empty.vPixelsAlive.size, 0u);
    // There is one offset for each film pixel, 10 * 8 = 80, whatever the size of the region.
    EXPECT_EQ(empty.pickOffsets.size, 80u) << "the tables are filled for an empty region too";
    EXPECT_TRUE(std::equal(first.begin(), first.end(), empty.pickBuffer.begin())) << "same fixed seed";
    ASSERT_TRUE(empty.create({10, 8}, {4, 5}, {0, 2}, 1, true, true, true));
    EXPECT_FALSE(std::equal(first.begin(), first.end(), empty.pickBuffer.begin())) << "the stream runs on";
}

TEST(Viewport, SampleCountImages)
{
    tq_test::runWithWatchdog("sample images", [] {
        Pool pool(3, false);
        Vector2d<unsigned int, true> counts;
        ASSERT_TRUE(counts.create({5, 4}));
        std::fill(counts.data, counts.data + 20, 0u);
        EXPECT_EQ(Viewport::ComputeMaxTotalSamples(pool, counts), 0u);
        Vector2d<float3, true> out;
        ASSERT_TRUE(out.create({5, 4}));
        // With no samples at all the maximum is 0, so nothing can be scaled by it; every pixel
        // must show the start of the gradient.
        Viewport::GenerateTotalSamplesImage(pool, out, counts, nullptr, 0);
        tq::quelt::Rgb const first = tq::quelt::ColorGradientInferno.lookup(0.0f);
        for (std::uint32_t i = 0; i < 20; ++i)
            ASSERT_EQ(out.data[i].x, first.r);

        // The maximum sits in the last pixel, so a scan that misses the end of the image would
        // report 100 instead of 900. That pixel then has to take the last colour of the gradient.
        counts(4, 3) = 900;
        counts(0, 0) = 100;
        EXPECT_EQ(Viewport::ComputeMaxTotalSamples(pool, counts), 900u);
        Viewport::GenerateTotalSamplesImage(pool, out, counts, nullptr, 0);
        tq::quelt::Rgb const last = tq::quelt::ColorGradientInferno.lookup(1.0f);
        EXPECT_EQ(out(4, 3).x, last.r);
    });
}

} // namespace
