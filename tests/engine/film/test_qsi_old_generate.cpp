// The legacy film's image generation: the tile layout and band split, the
// 1x1 road on the image pool, the production tiles against one untiled run
// of the same steps, black pixels, and the denoiser's failure per tile.

#include "engine/camera/tonemapping.h"
#include "engine/colour/colour_conversion.h"
#include "engine/film/old_tile_layout.h"
#include "engine/film/qsi_old.h"
#include "tests/support/log_capture.h"

#if QUELT_OIDN_SHIM
#include "engine/film/oidn_shim/oidn_shim_hooks.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace tq::quelt {
namespace {

using BandSystem = ThreadImageRegionSystemT<ThreadImageRegionOld>;

// Passes the exposed XYZ through: the tests then know the RGB exactly.
class Identity final : public Tonemapping {
public:
    float3 onCompute(float3 xyz) const override { return xyz; }
};

// Always the same XYZ, whatever the pixel.
class Fixed final : public Tonemapping {
public:
    explicit Fixed(float3 v) : value(v) {}
    float3 onCompute(float3) const override { return value; }
    float3 value;
};

// The inverse of the conversion the film does at the end: a test names the RGB it wants, stores
// its XYZ, and with Identity gets the same RGB back. The round trip rounds, hence the tolerances
// of 1e-5 wherever it is used.
float3 xyzOf(float r, float g, float b)
{
    Xyz const x = ColorConversion::RgbToXyz(Rgb{r, g, b});
    return float3{x.x, x.y, x.z};
}

bool operator==(uint2 a, uint2 b)
{
    return a.x == b.x && a.y == b.y;
}

// Compares bits, not float values: equal NaNs match, while 0.0 and -0.0 differ. The size check has
// to come first, since memcmp reads a.width * a.height elements from both images.
template <class T>
bool sameBytes(Vector2d<T, true> const& a, Vector2d<T, true> const& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.data, b.data, std::size_t(a.width) * a.height * sizeof(T)) == 0;
}

// The numbers follow from a core of at most 960 x 540 and a margin of 32 pixels on the sides that
// have a neighbour tile. Film width 961 gives two cores, 481 and 480; the second starts at 481 -
// 32 = 449 and is 480 + 32 = 512 wide. In the 2500 x 1500 film the middle tile has margins on all
// sides: 834 + 64 = 898 by 500 + 64 = 564.
TEST(QsiOldTiles, LayoutTable)
{
    struct Expect {
        std::uint32_t ix, iy;
        uint2 core, coreSize, origin, size;
    };
    struct Case {
        uint2 film;
        uint2 count;
        std::vector<Expect> tiles;
    } const cases[] = {
        {{960, 540}, {1, 1}, {{0, 0, {0, 0}, {960, 540}, {0, 0}, {960, 540}}}},
        {{17, 3}, {1, 1}, {{0, 0, {0, 0}, {17, 3}, {0, 0}, {17, 3}}}},
        {{961, 540},
         {2, 1},
         {{0, 0, {0, 0}, {481, 540}, {0, 0}, {513, 540}}, {1, 0, {481, 0}, {480, 540}, {449, 0}, {512, 540}}}},
        {{2500, 1500},
         {3, 3},
         {{0, 0, {0, 0}, {834, 500}, {0, 0}, {866, 532}},
          {1, 1, {834, 500}, {834, 500}, {802, 468}, {898, 564}},
          {2, 2, {1668, 1000}, {832, 500}, {1636, 968}, {864, 532}}}},
    };
    for (Case const& c : cases) {
        QsiGenerate::TileLayout const layout(c.film);
        EXPECT_EQ(layout.count.x, c.count.x) << c.film.x;
        EXPECT_EQ(layout.count.y, c.count.y) << c.film.y;
        for (Expect const& e : c.tiles) {
            QsiGenerate::Tile const t = layout.tile(e.ix, e.iy);
            SCOPED_TRACE(testing::Message() << c.film.x << "x" << c.film.y << " tile " << e.ix << "," << e.iy);
            EXPECT_TRUE(t.core == e.core && t.coreSize == e.coreSize);
            EXPECT_TRUE(t.origin == e.origin && t.size == e.size);
            // Every tile's work images fit the film's.
            EXPECT_LE(2 * t.size.x, 2048u);
            EXPECT_LE(2 * t.size.y, 1208u);
        }
    }
}

// Rows are split as evenly as possible, with the remainder going one row each to the first bands:
// 10 rows over 4 give 3, 3, 2, 2. With fewer rows than processors there is one band per row, so no
// band is empty.
TEST(QsiOldTiles, BandSplitTable)
{
    struct Case {
        unsigned int processors;
        uint2 first, end;
        std::vector<std::uint32_t> rows;
    } const cases[] = {
        {4, {0, 0}, {5, 10}, {3, 3, 2, 2}},
        {3, {2, 5}, {9, 12}, {3, 2, 2}},
        {16, {0, 0}, {4, 3}, {1, 1, 1}},
        {1, {0, 0}, {4, 7}, {7}},
    };
    for (Case const& c : cases) {
        BandSystem system;
        ASSERT_TRUE(system.create(c.processors, c.first, c.end));
        ASSERT_EQ(system.bands.size, c.rows.size());
        // The running y starts at the range's own first row, not at 0, and ties each band to the
        // end of the one before: a gap or an overlap fails the start or the end check.
        std::uint32_t y = c.first.y;
        for (std::uint32_t i = 0; i < c.rows.size(); ++i) {
            ThreadImageRegionOld const& b = system.bands[i];
            EXPECT_TRUE(b.start == (uint2{c.first.x, y}) && b.current == b.start) << i;
            EXPECT_TRUE(b.end == (uint2{c.end.x, y + c.rows[i]})) << i;
            EXPECT_EQ(b.index, i);
            EXPECT_EQ(b.system, &system);
            y += c.rows[i];
        }
    }
    BandSystem empty;
    // Rows 3 to 3 are an empty range, since end is exclusive. create refuses it instead of making
    // a system without bands.
    EXPECT_FALSE(empty.create(4, {0, 3}, {8, 3}));
}

TEST(QsiOldTiles, BandsThatCannotStartRunOnTheCaller)
{
    // kNone is the control run with no failure; 0 and 2 hit the first band and one in the middle.
    // The result must be the same in all three.
    for (std::uint32_t failing : {BandSystem::kNone, 0u, 2u}) {
        BandSystem system;
        system.failThreadStartAt = failing;
        ASSERT_TRUE(system.create(4, {0, 0}, {1, 9}));
        // The counters need no lock because each row belongs to one band. A row that was skipped
        // stays 0 and a row run twice becomes 2, so the comparison with all ones catches both.
        std::vector<std::uint32_t> rowsDone(9, 0);
        system.run([&](ThreadImageRegionOld& band) {
            for (std::uint32_t y = band.start.y; y < band.end.y; ++y)
                ++rowsDone[y];
            // In these tests a band function calls finish itself when the caller then uses wait;
            // the run that is ended by join does not call it.
            system.finish(band);
        });
        // The counters and the bands may only be read after this, as the band functions write to
        // both.
        system.wait();
        EXPECT_EQ(rowsDone, std::vector<std::uint32_t>(9, 1)) << failing;
        for (ThreadImageRegionOld const& b : system.bands)
            EXPECT_EQ(b.shareSlot, b.index); // marked finished
    }
}

// ---- The 1x1 road --------------------------------------------------------------------------

class QsiOld1x1 : public ::testing::Test {
protected:
    // Three by ten pixels: the tests below rely on the 30 pixels and on the 10 rows that are
    // shared out.
    void SetUp() override { ASSERT_TRUE(film.create1x1_T({3, 10})); }

    void fillSums(float3 v)
    {
        auto& sums = film.buffers.xyz1x1;
        for (std::uint32_t i = 0; i < sums.width * sums.height; ++i)
            sums.data[i] = v;
    }

    QsiOld film;
};

TEST_F(QsiOld1x1, IterationsDivideTheExposureAndColoursAreLiftedThenLimited)
{
    // With Identity the fourth argument of generateImage leaves no trace: 123 is passed below, and
    // the expected colours are still just sum / iterations.
    Identity identity;
    struct Case {
        unsigned long long iterations;
        float3 sum;
        float3 expected;
    } const cases[] = {
        {2, xyzOf(0.8f, 0.4f, 1.2f), {0.4f, 0.2f, 0.6f}},
        // No iterations yet counts as one.
        {0, xyzOf(0.3f, 0.2f, 0.1f), {0.3f, 0.2f, 0.1f}},
        // A negative component lifts the colour by its amount, then each is limited.
        {1, xyzOf(-0.25f, 0.5f, 0.75f), {0.0f, 0.75f, 1.0f}},
    };
    for (Case const& c : cases) {
        film.header.iterations = c.iterations;
        fillSums(c.sum);
        ASSERT_TRUE(film.generateImage(false, String("linear"), identity, 123.0f, false, false));
        for (std::uint32_t i = 0; i < 30; ++i) {
            float3 const p = film.buffers.image1x1.data[i];
            EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.iterations;
            EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.iterations;
            EXPECT_NEAR(p.z, c.expected.z, 1e-5f) << c.iterations;
        }
        Rgba8 const b = film.buffers.imageRgba8(1, 5);
        EXPECT_EQ(b.a, 255);
        // The output is linear, so 0.2 should land near 51. One step of slack covers the rounding
        // to 8 bits.
        EXPECT_NEAR(b.g, c.expected.y * 255.0f, 1.0f);
    }
}

TEST_F(QsiOld1x1, RowsAreDealtOverThePoolAndEachPixelTonedOnce)
{
    film.processors = 4;
    film.header.iterations = 1;
    // A different value per pixel: a pixel done twice or skipped shows.
    auto& sums = film.buffers.xyz1x1;
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            sums(x, y) = xyzOf(0.01f * float(y * 3 + x), 0.0f, 0.0f);
    ASSERT_TRUE(film.generateImage(false, String("linear"), Identity{}, 1.0f, false, false));
    ASSERT_EQ(film.threads.workers.size, 4u);
    std::uint32_t const heights[] = {3, 3, 2, 2};
    std::uint32_t y = 0;
    for (unsigned int t = 0; t < 4; ++t) {
        // With heights 3, 3, 2, 2 the workers start at rows 0, 3, 6 and 8, each over the full
        // width.
        EXPECT_TRUE(film.threads.workers[t].savedStart == (uint2{0, y})) << t;
        EXPECT_TRUE(film.threads.workers[t].savedSize == (uint2{3, heights[t]})) << t;
        y += heights[t];
    }
    for (std::uint32_t i = 0; i < 30; ++i)
        EXPECT_NEAR(film.buffers.image1x1.data[i].x, 0.01f * float(i), 1e-5f) << i;

    // More processors than rows: one row each.
    film.processors = 64;
    ASSERT_TRUE(film.generateImage(false, String("linear"), Identity{}, 1.0f, false, false));
    EXPECT_EQ(film.threads.workers.size, 10u);
}

// Unlike the bands, whose work is still completed when a thread cannot start, the pool makes the
// whole call fail. The 8-bit image must then keep its earlier contents.
TEST_F(QsiOld1x1, AFailedPoolThreadGivesNoNewImage)
{
    film.header.iterations = 1;
    fillSums(xyzOf(0.5f, 0.5f, 0.5f));
    auto& rgba = film.buffers.imageRgba8;
    // Seven is a marker that a finished image cannot have in its alpha, which is 255. It shows
    // below whether the image was written.
    std::memset(static_cast<void*>(rgba.data), 7, std::size_t(rgba.width) * rgba.height * sizeof(Rgba8));
    film.threads.failThreadStartAt = 1;
    tq_test::LogCapture log;
    EXPECT_FALSE(film.generateImage(false, String("linear"), Identity{}, 1.0f, false, false));
    EXPECT_EQ(rgba(2, 9).r, 7);
    EXPECT_EQ(rgba(0, 0).a, 7);
    // The same film is used again with the failure switched off: a failed call must not leave the
    // pool in a state that blocks the next one.
    film.threads.failThreadStartAt = QsiOld::ThreadPoolGenerateImage1x1::kNone;
    EXPECT_TRUE(film.generateImage(false, String("linear"), Identity{}, 1.0f, false, false));
    EXPECT_EQ(rgba(0, 0).a, 255);
}

TEST(QsiOld1x1Switch, AFilmSetUpFor1x1AfterProductionTakesThe1x1Road)
{
    QsiOld film;
    ASSERT_TRUE(film.createProduction({4, 3}, 50.0f, nullptr));
    ASSERT_TRUE(film.create1x1_T({4, 3}));
    // The counts outlive the release; the sums are gone.
    ASSERT_NE(film.buffers.production.sampleCounts.data, nullptr);
    film.header.iterations = 1;
    for (std::uint32_t i = 0; i < 12; ++i)
        film.buffers.xyz1x1.data[i] = xyzOf(0.5f, 0.25f, 0.125f);
    ASSERT_TRUE(film.generateImage(false, String("linear"), Identity{}, 1.0f, false, false));
    EXPECT_NEAR(film.buffers.image1x1(3, 2).y, 0.25f, 1e-5f);
}

// ---- Production ------------------------------------------------------------------------

// A production film of `size` with sums that have edges (for the recovery),
// bright sub-pixels (for the clamp) and a few pixels without samples.
void makeProduction(QsiOld& film, uint2 size)
{
    ASSERT_TRUE(film.createProduction(size, 60.0f, nullptr));
    film.exposure = 0.5f;
    // The fixed seed repeats the same film in each run. The draws for a colour sit in a braced
    // list, which C++ evaluates from left to right, so their order is fixed too.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto& sums = film.buffers.newProduction;
    auto& counts = film.buffers.production.sampleCounts;
    for (std::uint32_t y = 0; y < size.y; ++y) {
        for (std::uint32_t x = 0; x < size.x; ++x) {
            // Squares of 7 x 5 pixels, one in three along a row at level 6 and the rest at 0.2.
            // The random factor of 0.5 to 1.5 keeps the bright ones at 3 or more.
            bool const bright = ((x / 7) + (y / 5)) % 3 == 0;
            float const level = bright ? 6.0f : 0.2f;
            unsigned int const n = (x * 13 + y * 7) % 97 == 0 ? 0 : 4;
            counts(x, y) = n;
            float3 const c{level * (0.5f + u(rng)), level * (0.5f + u(rng)), level * (0.5f + u(rng))};
            // Stored as a sum over n samples, so dividing by the count gives c back. With n = 0
            // the sums are zero as well.
            sums.xyzSums(x, y) = float3{c.x * float(n), c.y * float(n), c.z * float(n)};
            // A quarter of the pixel's total for each of its four sub-pixels, which the loop then
            // varies by 0.5 to 1.5.
            float const l = (c.x + c.y + c.z) * float(n) * 0.25f;
            for (std::uint32_t j = 0; j < 2; ++j)
                for (std::uint32_t i = 0; i < 2; ++i)
                    sums.luminance2x2(2 * x + i, 2 * y + j) = l * (0.5f + u(rng));
        }
    }
}

// The same steps over the whole film as one tile: its sub-pixels fit the
// work images when the film is at most 1024 x 604.
void untiled(QsiOld& film, Tonemapping const& tonemapping, bool full, Vector2d<float3, true>& out)
{
    uint2 const size{film.buffers.image1x1.width, film.buffers.image1x1.height};
    auto& work = film.buffers.newProduction;
    BandSystem tm;
    ASSERT_TRUE(tm.create(0, {0, 0}, size));
    tm.run([&](ThreadImageRegionOld& band) {
        // Both fills the HDR and LDR work images that the recovery takes. Clamped writes tile2x2
        // directly, so the recovery is left out.
        film.generateProductionRegionTM(band, tonemapping, film.exposure, {0, 0},
                                        full ? QsiOld::kTonemapBoth : QsiOld::kTonemapClamped);
    });
    tm.join();
    if (full) {
        BandSystem recovery;
        // This range is in sub-pixels, twice the film in each direction, while the tone mapping
        // bands above count film pixels.
        ASSERT_TRUE(recovery.create(0, {0, 0}, {2 * size.x, 2 * size.y}));
        recovery.run([&](ThreadImageRegionOld& band) {
            QsiOld::AntialiasingRecoverySpatialDomain(band, work.tile2x2, work.tileHdr2x2, work.tileLdr2x2);
            recovery.finish(band);
        });
        recovery.wait();
    }
    film.reduceAfterTM(film.filterReducing, {0, 0}, {0, 0}, size);
    // A copy is needed because the tiled run writes to the same image1x1.
    ASSERT_TRUE(out.create(size));
    std::memcpy(static_cast<void*>(out.data), film.buffers.image1x1.data, std::size_t(size.x) * size.y * sizeof(float3));
}

TEST(QsiOldProduction, TilesMatchOneUntiledRunBitForBit)
{
    Reinhard reinhard;
    // Just above 960 x 540, so the layout splits it both ways, and still within 1024 x 604, so the
    // untiled run fits the work images.
    uint2 const size{1000, 600}; // two tile columns and two tile rows
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        QsiOld film;
        makeProduction(film, size);
        Vector2d<float3, true> reference;
        untiled(film, reinhard, full, reference);
        // Bytes of 0xFF make every float a NaN. A pixel that no tile writes would otherwise still
        // hold the reference value and pass.
        std::memset(static_cast<void*>(film.buffers.image1x1.data), 0xFF,
                    std::size_t(size.x) * size.y * sizeof(float3));
        EXPECT_TRUE(film.generateImage(false, String("linear"), reinhard, 0.0f, full, false));
        EXPECT_TRUE(sameBytes(film.buffers.image1x1, reference));
        // Without full processing the tone mapping clamps: the last tile's
        // work image holds values in [0, 1] only.
        if (!full) {
            // The tiles share one work image, so only the part that the last tile covers is known
            // to be its own: 532 x 332 pixels here, read as 1064 x 664 sub-pixels.
            QsiGenerate::Tile const last = QsiGenerate::TileLayout(size).tile(1, 1);
            auto const& tile = film.buffers.newProduction.tile2x2;
            float lo = 1.0f, hi = 0.0f;
            for (std::uint32_t v = 0; v < 2 * last.size.y; ++v)
                for (std::uint32_t u = 0; u < 2 * last.size.x; ++u) {
                    float3 const p = tile(u, v);
                    lo = std::min({lo, p.x, p.y, p.z});
                    hi = std::max({hi, p.x, p.y, p.z});
                }
            EXPECT_GE(lo, 0.0f);
            EXPECT_LE(hi, 1.0f);
            EXPECT_EQ(hi, 1.0f); // the bright squares were clamped
        }
    }
}

TEST(QsiOldProduction, PixelsWithoutSamplesOrColourAreBlackInEveryMode)
{
    QsiOld film;
    ASSERT_TRUE(film.createProduction({4, 2}, 50.0f, nullptr));
    auto& sums = film.buffers.newProduction;
    auto& counts = film.buffers.production.sampleCounts;
    for (std::uint32_t i = 0; i < 8; ++i)
        counts.data[i] = 3;
    // Both loops go one column and one row past the film: 9 x 5 for its 8 x 4 sub-pixels, 5 x 3
    // for its 4 x 2 pixels. The entries at the border then hold values too.
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 9; ++x)
            sums.luminance2x2(x, y) = 9.0f;
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            sums.xyzSums(x, y) = float3{3.0f, 3.0f, 3.0f};
    counts(1, 0) = 0;                          // no samples
    sums.xyzSums(2, 1) = float3{4e-17f, 0, 0}; // no colour to speak of
    // Fixed would give even an empty pixel this colour, so a zero can only come from the film's
    // own check. Red is above 1 to tell the clamped and unclamped modes apart.
    Fixed const bright(xyzOf(2.0f, 0.5f, 0.25f));
    ThreadImageRegionOld band;
    band.start = band.current = uint2{0, 0};
    band.end = uint2{4, 2};
    for (auto mode : {QsiOld::kTonemapUnclamped, QsiOld::kTonemapClamped, QsiOld::kTonemapBoth}) {
        SCOPED_TRACE(int(mode));
        for (auto* image : {&sums.tile2x2, &sums.tileHdr2x2, &sums.tileLdr2x2})
            std::memset(static_cast<void*>(image->data), 0x7F, std::size_t(image->width) * 8 * sizeof(float3));
        film.generateProductionRegionTM(band, bright, 1.0f, {0, 0}, mode);
        auto& main = mode == QsiOld::kTonemapBoth ? sums.tileHdr2x2 : sums.tile2x2;
        // Pixel (1, 0) covers sub-pixels 2 to 3 by 0 to 1, and pixel (2, 1) covers 4 to 5 by 2 to
        // 3. Two opposite corners of each are checked.
        for (uint2 black : {uint2{2, 0}, uint2{3, 1}, uint2{4, 2}, uint2{5, 3}}) {
            EXPECT_EQ(main(black.x, black.y).x, 0.0f);
            if (mode == QsiOld::kTonemapBoth) {
                EXPECT_EQ(sums.tileLdr2x2(black.x, black.y).y, 0.0f);
            }
        }
        float3 const lit = main(0, 0);
        EXPECT_NEAR(lit.x, mode == QsiOld::kTonemapClamped ? 1.0f : 2.0f, 1e-5f);
        EXPECT_NEAR(lit.z, 0.25f, 1e-5f);
        if (mode == QsiOld::kTonemapBoth) {
            EXPECT_NEAR(sums.tileLdr2x2(0, 0).x, 1.0f, 1e-5f);
        }
    }
}

#if QUELT_OIDN_SHIM
TEST(QsiOldProduction, ADenoiserFailureIsLoggedPerTileAndKeepsTheTile)
{
    namespace shim = oidn_shim;
    uint2 const size{961, 20}; // two tiles
    QsiOld film;
    makeProduction(film, size);
    Reinhard reinhard;
    ASSERT_TRUE(film.generateImage(false, String("linear"), reinhard, 0.0f, true, false));
    Vector2d<float3, true> plain;
    ASSERT_TRUE(plain.create(size));
    std::memcpy(static_cast<void*>(plain.data), film.buffers.image1x1.data, std::size_t(size.x) * size.y * sizeof(float3));

    shim::resetHooks();
    // One failure for each of the two tiles. The call as a whole still succeeds, and the image
    // must equal the one made without denoising.
    shim::injectFailure("oidnNewDevice", 0, OIDN_ERROR_UNKNOWN);
    shim::injectFailure("oidnNewDevice", 0, OIDN_ERROR_UNKNOWN);
    tq_test::LogCapture log;
    ASSERT_TRUE(film.generateImage(false, String("linear"), reinhard, 0.0f, true, true));
    EXPECT_EQ(log.count(LogType::Error, "Denoiser failed."), 2u);
    EXPECT_TRUE(sameBytes(film.buffers.image1x1, plain));
    shim::resetHooks();

    // A working denoiser changes the image.
    ASSERT_TRUE(film.generateImage(false, String("linear"), reinhard, 0.0f, true, true));
    // Without this, the match above would also pass if the denoiser never had any effect on the
    // image.
    EXPECT_FALSE(sameBytes(film.buffers.image1x1, plain));
}
#endif

} // namespace
} // namespace tq::quelt
