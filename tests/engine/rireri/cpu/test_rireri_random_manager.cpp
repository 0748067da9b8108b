// The path slots' sample source: where each request takes its number from
// (the Halton set, then the slot's PCG32 stream), the seeding rules, the
// bounds of every draw, and the pixel positions it hands primary paths.

#include "engine/rireri/cpu/rireri_random_manager.h"

#include "core/math/tq_random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

using namespace tq::quelt;
using Source = RireriRandomManager<256u>;

std::unique_ptr<HaltonData> haltonData(unsigned width, unsigned height)
{
    auto d = std::make_unique<HaltonData>(width, height);
    d->sampler.init_random(7369937085ULL);
    return d;
}

// The state whose next output is 0xFFFFFFFF: rotation 0 and the xor-shifted
// bits all ones.
constexpr std::uint64_t kStateOfLargestDraw = ((std::uint64_t(1) << 18) - 1) << 41;

Source seededSlot(unsigned k, HaltonData const* data)
{
    Source s;
    s.seedSlot(k, data);
    return s;
}

TEST(RireriRandomManager, PublishedStreamOutputs)
{
    Source s;
    s.seed(42, 54);
    for (std::uint32_t expected : {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu})
        EXPECT_EQ(s.uniformUint(), expected);
    // The same generator as the engine's general one.
    tq::PcgRng general;
    general.state = 0x1234567890ABCDEFULL;
    general.increment = 77;
    s.rngState = general.state;
    s.rngInc = general.increment;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(s.uniformUint(), general.uniformUInt());
}

TEST(RireriRandomManager, FreshSlotAnswersFromItsDefaultStream)
{
    Source s;
    EXPECT_EQ(s.rngState, 0xEA1B84321029EE21ULL);
    EXPECT_EQ(s.rngInc, 0xB47C73972972B7B7ULL);
    EXPECT_EQ(s.halton, nullptr);
    // No Halton data yet: sequence requests must not reach for it.
    Source copy = s;
    EXPECT_EQ(s.uniformDouble(), copy.uniformRandomDouble());
}

TEST(RireriRandomManager, SequenceRunsOverIntoTheStreamAt256)
{
    auto const data = haltonData(64, 27);
    Source s = seededSlot(3, data.get());
    s.dimension = 0;
    s.initializePixel(9, {5, 7});
    for (unsigned d = 2; d < 256; ++d)
        ASSERT_EQ(s.uniformDouble(), data->sampler.sample(d, s.haltonIndex)) << d;
    ASSERT_EQ(s.dimension, 256u);
    for (int k = 0; k < 3; ++k) {
        Source stream = s;
        EXPECT_EQ(s.uniformDouble(), stream.uniformRandomDouble());
        EXPECT_EQ(s.dimension, 256u);
        stream = s;
        EXPECT_EQ(s.uniformFloat(), stream.uniformRandomFloat());
    }

    // A pair that straddles the last dimension mixes both.
    s.dimension = 255;
    Source stream = s;
    float2 const v = s.uniformFloat2();
    EXPECT_EQ(v.x, static_cast<float>(data->sampler.sample(255, s.haltonIndex)));
    EXPECT_EQ(v.y, stream.uniformRandomFloat());
    EXPECT_EQ(s.dimension, 256u);
    EXPECT_EQ(s.rngState, stream.rngState);

    s.dimension = 255;
    stream = s;
    double2 const w = s.uniformDouble2();
    EXPECT_EQ(w.x, data->sampler.sample(255, s.haltonIndex));
    EXPECT_EQ(w.y, stream.uniformRandomDouble());
}

// Skipped draws leave the source where drawing them would: every later draw
// is the same, in the quasi-random dimensions (with the pair that holds the
// skipped ones already evaluated or not) and across the edge into the
// stream, whether single draws are skipped or 2D draws are passed over
// through the interface the materials see.
TEST(RireriRandomManager, SkippedDrawsLeaveTheSourceWhereDrawsWould)
{
    auto const data = haltonData(64, 27);
    for (std::uint32_t const start : {2u, 6u, 7u, 14u, 241u, 250u, 254u, 255u, 256u}) {
        for (unsigned const pairs : {1u, 7u}) {
            for (bool const warm : {false, true}) {
                // The source's own skip, then the interface's skips of pairs
                // and of single draws.
                for (int const way : {0, 1, 2}) {
                    SCOPED_TRACE(::testing::Message() << "start " << start << ", " << pairs << " pairs"
                                                      << (warm ? ", pair evaluated" : "") << ", skipped by way "
                                                      << way);
                    Source drawn = seededSlot(3, data.get());
                    drawn.dimension = 0;
                    drawn.initializePixel(9, {5, 7});
                    drawn.dimension = start;
                    if (warm && start < 256) {
                        // Evaluates the pair that starts at `start` first.
                        (void)drawn.uniformFloat();
                        drawn.dimension = start;
                    }
                    Source skipped = drawn;
                    for (unsigned k = 0; k < pairs; ++k)
                        (void)drawn.uniformFloat2();
                    if (way == 1)
                        static_cast<RandomManager&>(skipped).skipFloat2(pairs);
                    else if (way == 2)
                        static_cast<RandomManager&>(skipped).skipFloat(2 * pairs);
                    else
                        skipped.skipSequence(2 * pairs);
                    EXPECT_EQ(skipped.dimension, drawn.dimension);
                    EXPECT_EQ(skipped.rngState, drawn.rngState);
                    for (int k = 0; k < 12; ++k)
                        ASSERT_EQ(skipped.uniformFloat(), drawn.uniformFloat()) << "draw " << k;
                }
            }
        }
    }
}

// Random-family draws passed over step the stream as the draws would, and
// leave the sequence's dimension alone: the draws after them are the same.
TEST(RireriRandomManager, SkippedRandomDrawsLeaveTheStreamWhereDrawsWould)
{
    auto const data = haltonData(64, 27);
    for (unsigned const count : {0u, 1u, 2u, 5u}) {
        for (std::uint64_t const state : {Source::defaultState, kStateOfLargestDraw, std::uint64_t(0)}) {
            SCOPED_TRACE(::testing::Message() << count << " draws from state " << state);
            Source drawn = seededSlot(11, data.get());
            drawn.dimension = 4;
            drawn.rngState = state;
            Source skipped = drawn;
            for (unsigned k = 0; k < count; ++k)
                (void)drawn.uniformRandomFloat();
            skipped.skipRandom(count);
            EXPECT_EQ(skipped.rngState, drawn.rngState);
            EXPECT_EQ(skipped.dimension, drawn.dimension);
            for (int k = 0; k < 6; ++k) {
                ASSERT_EQ(skipped.uniformRandomFloat(), drawn.uniformRandomFloat()) << "draw " << k;
                ASSERT_EQ(skipped.uniformFloat(), drawn.uniformFloat()) << "draw " << k;
            }
        }
    }
}

// The one-by-one rule the pairwise draws must keep: the next quasi-random
// number is sample(dimension, haltonIndex) while dimension is below 256.
struct OneByOne {
    HaltonData const* data;
    unsigned dimension = 0;
    std::uint64_t index = 0;
    double next() { return data->sampler.sample(dimension++, index); }
};

TEST(RireriRandomManager, BatchedDrawsFollowTheSamplerOneByOne)
{
    auto const data = haltonData(640, 480);
    {
        // A freshly seeded slot at index 0 has no pair yet, whatever the
        // dimension it starts from.
        for (std::uint32_t d : {0u, 2u, 6u, 7u, 8u, 255u}) {
            Source s = seededSlot(1, data.get());
            s.dimension = d;
            EXPECT_EQ(s.uniformDouble(), data->sampler.sample(d, 0)) << d;
        }
    }
    std::mt19937_64 rng(5);
    for (unsigned slot = 0; slot < 8; ++slot) {
        Source s = seededSlot(slot, data.get());
        RandomManager& through = s;
        OneByOne model{data.get()};
        for (int sample = 0; sample < 400; ++sample) {
            // A new pixel sample (always first: a seeded slot has drawn all
            // its dimensions), or the index or dimension moved by hand as the
            // stages and tests do; the pair must not outlive either.
            switch (sample == 0 ? 0 : rng() % 4) {
            case 0: {
                s.dimension = 0;
                uint2 const pixel{std::uint32_t(rng() % 640), std::uint32_t(rng() % 480)};
                s.initializePixel(rng() % 5000, pixel);
                model.index = s.haltonIndex;
                model.dimension = 2;
                break;
            }
            case 1:
                s.haltonIndex = rng() >> (rng() % 64);
                model.index = s.haltonIndex;
                break;
            case 2:
                s.dimension = std::uint32_t(rng() % 256);
                model.dimension = s.dimension;
                break;
            default:
                break; // the same sample goes on
            }
            // Draws of every width, direct and through the interface, with
            // stream draws between them that leave the dimensions alone.
            unsigned const draws = 1 + unsigned(rng() % 40);
            for (unsigned k = 0; k < draws && model.dimension + 2 <= 256; ++k) {
                switch (rng() % 6) {
                case 0:
                    ASSERT_EQ(s.uniformDouble(), model.next());
                    break;
                case 1:
                    ASSERT_EQ(through.uniformFloat(), static_cast<float>(model.next()));
                    break;
                case 2: {
                    double2 const v = through.uniformDouble2();
                    ASSERT_EQ(v.x, model.next());
                    ASSERT_EQ(v.y, model.next());
                    break;
                }
                case 3: {
                    float2 const v = s.uniformFloat2();
                    ASSERT_EQ(v.x, static_cast<float>(model.next()));
                    ASSERT_EQ(v.y, static_cast<float>(model.next()));
                    break;
                }
                case 4: {
                    // A copy draws on from the same pair.
                    Source copy = s;
                    OneByOne copied = model;
                    ASSERT_EQ(copy.uniformDouble(), copied.next());
                    break;
                }
                default:
                    (void)through.uniformRandomFloat3();
                    break;
                }
                ASSERT_EQ(s.dimension, model.dimension);
            }
        }
    }
}

TEST(RireriRandomManager, BoundedDraws)
{
    Source s;
    s.seed(1, 2);
    Source one = s;
    one.next();
    EXPECT_EQ(s.uniformUint(1), 0u);
    EXPECT_EQ(s.rngState, one.rngState) << "exactly one draw";

    std::uint64_t const before = s.rngState;
    EXPECT_EQ(s.uniformUint(0), 0u);
    EXPECT_EQ(s.rngState, before) << "an empty range takes no draw";

    // 2^32 mod 3 = 1: a raw draw of 0 is rejected and the next one is used.
    for (std::uint32_t n : {3u, 10u, 0x80000001u, 0xFFFFFFFFu})
        for (int k = 0; k < 1000; ++k)
            ASSERT_LT(s.uniformUint(n), n);
}

TEST(RireriRandomManager, RandomDrawsNeverReachOne)
{
    Source s;
    s.rngState = kStateOfLargestDraw;
    Source copy = s;
    ASSERT_EQ(copy.uniformUint(), 0xFFFFFFFFu);
    copy = s;
    EXPECT_EQ(copy.uniformRandomFloat(), 1.f - 0x1p-24f);
    copy = s;
    EXPECT_EQ(copy.uniformRandomDouble(), 1.0 - 0x1p-52);
    copy = s;
    EXPECT_EQ(copy.uniformRandomFloat2().x, 1.f - 0x1p-24f);
    copy = s;
    EXPECT_EQ(copy.uniformRandomFloat3().x, 1.f - 0x1p-24f);
    copy = s;
    EXPECT_EQ(copy.uniformRandomDouble2().x, 1.0 - 0x1p-52);
    // Past the Halton dimensions the sequence family uses the same factors.
    copy = s;
    EXPECT_EQ(copy.uniformFloat(), 1.f - 0x1p-24f);
}

TEST(RireriRandomManager, WideDrawsTakeSuccessiveStreamValuesXFirst)
{
    Source s;
    s.seed(5, 6);
    Source single = s;
    float4 const f4 = s.uniformRandomFloat4();
    EXPECT_EQ(f4.x, single.uniformRandomFloat());
    EXPECT_EQ(f4.y, single.uniformRandomFloat());
    EXPECT_EQ(f4.z, single.uniformRandomFloat());
    EXPECT_EQ(f4.w, single.uniformRandomFloat());
    double3 const d3 = s.uniformRandomDouble3();
    EXPECT_EQ(d3.x, single.uniformRandomDouble());
    EXPECT_EQ(d3.y, single.uniformRandomDouble());
    EXPECT_EQ(d3.z, single.uniformRandomDouble());
}

// Pearson's statistic over 100 equal bins; 99 degrees of freedom stay below
// 148.2 with probability 0.999.
double chiSquare(std::function<double()> const& draw, int draws = 1000000)
{
    constexpr int kBins = 100;
    std::vector<int> bins(kBins, 0);
    for (int i = 0; i < draws; ++i) {
        double const v = draw();
        if (!(v >= 0.0 && v < 1.0))
            return 1e30;
        ++bins[static_cast<int>(v * kBins)];
    }
    double const expected = double(draws) / kBins;
    double chi = 0;
    for (int b : bins)
        chi += (b - expected) * (b - expected) / expected;
    return chi;
}

TEST(RireriRandomManager, EveryFamilyIsUniform)
{
    auto const data = haltonData(1, 1);
    Source s = seededSlot(17, data.get());
    EXPECT_LT(chiSquare([&] { return s.uniformRandomFloat(); }), 148.2);
    EXPECT_LT(chiSquare([&] { return s.uniformRandomDouble(); }), 148.2);
    EXPECT_LT(chiSquare([&] { return (s.uniformUint(1000) + 0.5) / 1000.0; }), 148.2);
    EXPECT_LT(chiSquare([&] { return s.uniformUint() * 0x1p-32; }), 148.2);
    // The sequence family: one pixel sample after another, in a few
    // dimensions of different bases.
    for (unsigned d : {0u, 1u, 7u, 100u, 255u}) {
        std::uint64_t sample = 0;
        EXPECT_LT(chiSquare([&] {
                      s.dimension = 0;
                      s.initializePixel(sample++, {0, 0});
                      s.dimension = d;
                      return double(s.uniformFloat());
                  }),
                  148.2)
            << "dimension " << d;
    }
}

TEST(RireriRandomManager, SlotsOwnTheirStreamsAndRestartThem)
{
    auto const data = haltonData(8, 8);
    auto firstDraws = [](Source s) {
        std::vector<std::uint32_t> v;
        for (int i = 0; i < 8; ++i)
            v.push_back(s.uniformUint());
        return v;
    };
    Source a = seededSlot(0, data.get());
    Source b = seededSlot(1, data.get());
    EXPECT_EQ(a.rngState, 0xE22D15F483D6ABF7ULL);
    EXPECT_EQ(a.rngInc, 1u);
    EXPECT_EQ(b.rngState, 0xE22D15F483D6ABF7ULL + 0xB0A3E85A992AFE5CULL);
    EXPECT_EQ(b.rngInc, 3u);
    EXPECT_EQ(b.halton, data.get());
    EXPECT_NE(firstDraws(a), firstDraws(b));
    Source c = seededSlot(511, data.get());
    EXPECT_EQ(c.rngInc, 1023u);

    std::vector<std::uint32_t> const first = firstDraws(b);
    for (int k = 0; k < 100; ++k)
        b.uniformUint();
    b.seedSlot(1, data.get());
    EXPECT_EQ(firstDraws(b), first);

    b.resetToDefault();
    EXPECT_EQ(b.rngState, Source::defaultState);
    EXPECT_EQ(b.halton, nullptr);
}

TEST(RireriRandomManager, PixelReseedDependsOnThePixelOnly)
{
    auto stream = [](unsigned slot, uint2 pixel) {
        Source s;
        s.seedSlot(slot, nullptr);
        for (unsigned i = 0; i < slot; ++i)
            s.uniformUint();
        s.reseedFromPixel(pixel);
        return std::pair{s.rngState, s.rngInc};
    };
    EXPECT_EQ(stream(0, {3, 4}), stream(9, {3, 4}));
    EXPECT_NE(stream(0, {3, 4}), stream(0, {4, 3}));
    EXPECT_NE(stream(0, {0, 0}), stream(0, {1, 0}));

    // The hash of pixel (0, 0), worked by hand: a = b = c = 1013904223 first.
    std::uint32_t a = 1013904223u, b = 1013904223u, c = 1013904223u;
    a += b * c, b += c * a, c += a * b;
    a ^= a >> 16, b ^= b >> 16, c ^= c >> 16;
    a += b * c, b += c * a, c += a * b;
    Source expected;
    expected.seed(c, std::uint64_t(a) + std::uint64_t(b) * 65536u);
    EXPECT_EQ(stream(0, {0, 0}), std::pair(expected.rngState, expected.rngInc));
    EXPECT_EQ(expected.rngInc & 1u, 1u);
}

TEST(RireriRandomManager, PixelPositionsStayInsideThePixel)
{
    struct Case {
        float v;
        unsigned p;
        float expected;
    };
    float const belowEight = std::nextafter(8.f, 0.f);
    for (Case c : {Case{7.25f, 7, 7.25f}, Case{7.f, 7, 7.f}, Case{8.f, 7, belowEight}, Case{9.5f, 7, belowEight},
                   Case{6.999f, 7, 7.f}, Case{-1.f, 0, 0.f}, Case{NAN, 3, 3.f}, Case{1.f, 0, std::nextafter(1.f, 0.f)}})
        EXPECT_EQ(impl::clampIntoPixel(c.v, c.p), c.expected) << c.v << " in pixel " << c.p;

    {
        auto const one = haltonData(1, 1);
        Source s = seededSlot(0, one.get());
        s.dimension = 0;
        float2 const p = s.initializePixel(0, {0, 0});
        EXPECT_EQ(s.haltonIndex, 0u);
        EXPECT_EQ(p.x, 0.f);
        EXPECT_EQ(p.y, 0.f);
        EXPECT_EQ(s.dimension, 2u);
    }

    std::mt19937 rng(2024);
    for (int r = 0; r < 12; ++r) {
        unsigned const w = 1 + rng() % 3000;
        unsigned const h = 1 + rng() % 3000;
        auto const data = haltonData(w, h);
        Source s = seededSlot(r, data.get());
        for (int k = 0; k < 2000; ++k) {
            uint2 const pixel{static_cast<std::uint32_t>(rng() % w), static_cast<std::uint32_t>(rng() % h)};
            std::uint64_t const sample = k % 4 == 0 ? 0 : rng() % 100000;
            s.dimension = k % 50 == 0 ? 255 : 0;
            float2 const p = s.initializePixel(sample, pixel);
            ASSERT_GE(p.x, float(pixel.x)) << w << "x" << h;
            ASSERT_LT(p.x, float(pixel.x) + 1.f);
            ASSERT_GE(p.y, float(pixel.y));
            ASSERT_LT(p.y, float(pixel.y) + 1.f);
        }
    }
}

// A sample started from its sequence index is the sample started from its
// number: the same position, index and dimension, and the same draws after.
TEST(RireriRandomManager, StartingFromTheIndexIsStartingFromTheSample)
{
    std::mt19937 rng(77);
    for (uint2 size : {uint2{1, 1}, uint2{128, 128}, uint2{1920, 1080}, uint2{7, 3000}}) {
        auto const data = haltonData(size.x, size.y);
        Halton_enum const& e = data->enumeration;
        for (int k = 0; k < 200; ++k) {
            uint2 const pixel{static_cast<std::uint32_t>(rng() % size.x), static_cast<std::uint32_t>(rng() % size.y)};
            std::uint64_t const sample = k % 5 == 0 ? 0 : rng() % 100000;
            Source bySample = seededSlot(k, data.get());
            Source byIndex = seededSlot(k, data.get());
            bySample.dimension = 0;
            byIndex.dimension = 0;
            float2 const a = bySample.initializePixel(sample, pixel);
            float2 const b = byIndex.initializePixelAt(e.increment * sample + e.offset(pixel.x, pixel.y), pixel);
            ASSERT_EQ(a.x, b.x);
            ASSERT_EQ(a.y, b.y);
            ASSERT_EQ(bySample.haltonIndex, byIndex.haltonIndex);
            ASSERT_EQ(bySample.dimension, byIndex.dimension);
            for (int d = 0; d < 5; ++d)
                ASSERT_EQ(bySample.uniformFloat(), byIndex.uniformFloat()) << d;
        }
    }
}

} // namespace
