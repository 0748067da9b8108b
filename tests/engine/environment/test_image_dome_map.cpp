// The image dome's sampling map: the mapping between directions and image
// coordinates, the importance table over the 2048 x 1024 cells and the
// samples and densities drawn from it.

#include "tests/engine/environment/image_dome_fixture.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/math/tq_random.h"

#include <cmath>
#include <vector>

namespace {

using namespace dome_test;
namespace math = tq::math;

constexpr float belowOne = 0.99999994f;

math::Mat3d rotationAboutZ(double angle)
{
    math::Mat3d m = math::Mat3d::identity;
    m.at(0, 0) = std::cos(angle);
    m.at(0, 1) = -std::sin(angle);
    m.at(1, 0) = std::sin(angle);
    m.at(1, 1) = std::cos(angle);
    return m;
}

math::Mat3d tilt()
{
    // A turn of 0.4 rad about x after 0.7 about z: no axis stays put.
    math::Mat3d const z = rotationAboutZ(0.7);
    math::Mat3d x = math::Mat3d::identity;
    x.at(1, 1) = std::cos(0.4);
    x.at(1, 2) = -std::sin(0.4);
    x.at(2, 1) = std::sin(0.4);
    x.at(2, 2) = std::cos(0.4);
    math::Mat3d r{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 3; ++k)
                r.at(i, j) += x.at(i, k) * z.at(k, j);
    return r;
}

TEST(ImageDomeMapping, PolesAndTheSeamAndSingularRotations)
{
    IblSphericalMap map;
    map.setTransform({1.0, 1.0}, {0.0, 0.0}, math::Mat3d::identity);
    EXPECT_FALSE(map.hasRotation);
    EXPECT_FALSE(map.hasUvTransform);
    struct Case {
        double3 dir;
        float u, v;
    };
    Case const cases[] = {
        {{0, 0, 1}, 0.f, 0.f},
        {{0, 0, -1}, 0.f, belowOne},
        {{0, -1, 0}, 0.f, 0.5f * belowOne},
        {{1, 0, 0}, 0.75f * belowOne, 0.5f * belowOne},
    };
    for (Case const& c : cases) {
        float2 const uv = map.computeUV(c.dir);
        EXPECT_FLOAT_EQ(uv.x, c.u) << c.dir.x << " " << c.dir.y << " " << c.dir.z;
        EXPECT_FLOAT_EQ(uv.y, c.v) << c.dir.x << " " << c.dir.y << " " << c.dir.z;
    }

    // A singular matrix turns the rotation off: the mapping is the plain one.
    math::Mat3d flat = math::Mat3d::identity;
    flat.at(2, 2) = 0.0;
    map.setTransform({1.0, 1.0}, {0.0, 0.0}, flat);
    EXPECT_FALSE(map.hasRotation);
    float2 const uv = map.computeUV(double3{0.6, 0.0, 0.8});
    IblSphericalMap plain;
    EXPECT_EQ(uv.x, plain.computeUV(double3{0.6, 0.0, 0.8}).x);
    EXPECT_EQ(uv.y, plain.computeUV(double3{0.6, 0.0, 0.8}).y);

    // A zero scale is a tiny one, not a collapse.
    map.setTransform({0.0, 1.0}, {0.0, 0.0}, math::Mat3d::identity);
    EXPECT_FLOAT_EQ(map.uvScale.x, 0.0001f);
    EXPECT_TRUE(map.hasUvTransform);
}

TEST(ImageDomeMapping, DirectionToImageAndBackWithRotationAndOffset)
{
    IblSphericalMap map;
    map.setTransform({1.0, 1.0}, {0.3, 0.0}, tilt());
    ASSERT_TRUE(map.hasRotation);
    ASSERT_TRUE(map.hasUvTransform);
    for (int i = 1; i < 40; ++i) {
        for (int j = 1; j < 20; ++j) {
            double const u = (i + 0.37) / 40.0;
            double const v = (j + 0.21) / 20.0;
            // The direction sampling makes of the image point (u, v).
            double3 d = IblSphericalMap::directionOf(u - 0.3 - std::floor(u - 0.3), v);
            d = map.rotationInverse.apply(d);
            float2 const uv = map.computeUV(d);
            EXPECT_NEAR(uv.x, u, 2e-5) << u << " " << v;
            EXPECT_NEAR(uv.y, v, 2e-5) << u << " " << v;
        }
    }
}

TEST(ImageDomeMap, AreasAndDensitiesAreNormalised)
{
    Dome dome;
    dome.setImage({64, 32}, [](std::uint32_t x, std::uint32_t y) { return grey(float((x * 7 + y * 13) % 5)); });
    dome.build();
    ASSERT_TRUE(dome.map.sampleable());
    double areas = 0.0;
    for (float a : dome.map.rowAreaFractions)
        areas += a;
    EXPECT_NEAR(areas, 1.0, 1e-6);
    EXPECT_EQ(dome.map.rowAreaFractions[0], dome.map.rowAreaFractions[1023]);
    EXPECT_LT(dome.map.rowAreaFractions[0], dome.map.rowAreaFractions[511]);

    double total = 0.0;
    for (std::uint32_t cell = 0; cell < iblCells; ++cell)
        total += dome.probability(cell);
    EXPECT_NEAR(total, 1.0, 1e-4);
}

// Samples drawn from a small image fall on its texels in proportion to the
// table, and each sampled direction maps back into the cell it came from.
TEST(ImageDomeMap, SamplesFollowTheTableAndStayInTheirCells)
{
    Dome dome;
    uint2 const size{8, 4};
    auto const texel = [](std::uint32_t x, std::uint32_t y) { return Rgb{float(1 + (x + 3 * y) % 4), 0.5f, 0.2f}; };
    dome.setImage(size, texel);
    dome.map.setTransform({1.0, 1.0}, {0.25, 0.0}, tilt());
    dome.build();
    ASSERT_TRUE(dome.map.sampleable());

    // The expected share of each texel: its largest channel, when it is not
    // darker than the image's mean.
    double sum = 0.0;
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x) {
            Rgb const c = texel(x, y);
            sum += c.r + c.g + c.b;
        }
    std::vector<double> expected(size.x * size.y, 0.0);
    double weights = 0.0;
    for (std::uint32_t y = 0; y < size.y; ++y)
        for (std::uint32_t x = 0; x < size.x; ++x) {
            Rgb const c = texel(x, y);
            double const w = double(c.r + c.g + c.b) * size.x * size.y < sum ? 0.0 : std::max({c.r, c.g, c.b});
            expected[y * size.x + x] = w;
            weights += w;
        }

    tq::PcgRng rng(7);
    constexpr int samples = 200000;
    std::vector<double> counts(expected.size(), 0.0);
    for (int i = 0; i < samples; ++i) {
        float3 dir;
        float2 uv;
        std::uint32_t cell = 0;
        float const r1 = rng.uniformFloat();
        float2 const r2{rng.uniformFloat(), rng.uniformFloat()};
        float const density = dome.map.sample(dir, uv, cell, r1, r2);
        ASSERT_GT(density, 0.f);
        ASSERT_EQ(iblCellOf(uv), cell);
        ASSERT_FLOAT_EQ(density, float(dome.map.cellDensity(cell)));
        // The direction maps back onto the sampled point, up to the rounding
        // of the float rotation (far below a cell's width).
        float2 const back = dome.map.computeUV(double3{dir.x, dir.y, dir.z});
        // Near a pole u turns fast with the direction: its error there is
        // that of the direction over the sine of the zenith angle.
        float const du = std::fabs(back.x - uv.x);
        ASSERT_LT(std::min(du, 1.f - du) * std::sin(float(pi) * uv.y), 2e-5f) << "sample " << i;
        ASSERT_NEAR(back.y, uv.y, 2e-5f) << "sample " << i;
        std::uint32_t const x = std::min<std::uint32_t>(std::uint32_t(uv.x * size.x), size.x - 1);
        std::uint32_t const y = std::min<std::uint32_t>(std::uint32_t(uv.y * size.y), size.y - 1);
        counts[y * size.x + x] += 1.0;
    }
    double chi2 = 0.0;
    int bins = 0;
    for (std::size_t b = 0; b < expected.size(); ++b) {
        double const e = expected[b] / weights * samples;
        if (e == 0.0) {
            EXPECT_EQ(counts[b], 0.0) << "a texel darker than the mean was sampled";
            continue;
        }
        chi2 += (counts[b] - e) * (counts[b] - e) / e;
        ++bins;
    }
    // Far beyond the 0.999 quantile of chi-square with bins - 1 degrees of
    // freedom (about 50 for 20 bins) only for a wrong table.
    EXPECT_LT(chi2, 2.5 * bins + 20.0) << bins << " bins";
}

TEST(ImageDomeMap, TheLastCellStaysBelowOne)
{
    Dome dome;
    dome.setImage({4, 2}, [](std::uint32_t x, std::uint32_t y) { return grey(x == 3 && y == 1 ? 10.f : 0.f); });
    dome.build();
    float3 dir;
    float2 uv;
    std::uint32_t cell = 0;
    EXPECT_GT(dome.map.sample(dir, uv, cell, belowOne, {belowOne, belowOne}), 0.f);
    EXPECT_EQ(cell, iblCells - 1);
    EXPECT_LT(uv.x, 1.f);
    EXPECT_LT(uv.y, 1.f);
    EXPECT_EQ(iblCellOf(uv), cell);
}

// One texel per cell: a cell's probability is its texel's largest channel;
// two equal texels are equally likely, and the polar one has the higher
// density, its cell being the smaller.
TEST(ImageDomeMap, ImageOfTheGridsSizeGivesOneTexelPerCell)
{
    Dome dome;
    dome.setImage({iblColumns, iblRows}, [](std::uint32_t x, std::uint32_t y) {
        if ((x == 100 && y == 0) || (x == 1500 && y == 512))
            return Rgb{4.f, 1.f, 0.f};
        if (x == 7 && y == 300)
            return Rgb{0.f, 2.f, 0.f};
        return grey(0.f);
    });
    dome.build();
    std::uint32_t const polar = 100;
    std::uint32_t const equator = 1500 + 512 * iblColumns;
    std::uint32_t const greenCell = 7 + 300 * iblColumns;
    EXPECT_NEAR(dome.probability(polar), 0.4, 1e-5);
    EXPECT_NEAR(dome.probability(equator), 0.4, 1e-5);
    EXPECT_NEAR(dome.probability(greenCell), 0.2, 1e-5);
    EXPECT_EQ(dome.probability(polar + 1), 0.0) << "a neighbour of the bright texel took its weight";
    EXPECT_NEAR(dome.map.cellDensity(polar) / dome.map.cellDensity(equator),
                double(dome.map.rowAreaFractions[512]) / dome.map.rowAreaFractions[0], 1e-3);
}

TEST(ImageDomeMap, TexelsDarkerThanTheMeanAreNeverChosen)
{
    Dome dome;
    // r + g + b is 1 on the left half and 3 on the right: the mean is 2.
    dome.setImage({64, 32}, [](std::uint32_t x, std::uint32_t) { return grey(x < 32 ? 1.f / 3.f : 1.f); });
    dome.build();
    Instance instance;
    for (std::uint32_t row : {0u, 511u, 1023u}) {
        std::uint32_t const dark = 10 + row * iblColumns;
        std::uint32_t const bright = 1500 + row * iblColumns;
        EXPECT_EQ(dome.probability(dark), 0.0);
        EXPECT_EQ(dome.map.onComputePdfAreaSampleDL(instance, {}, {}, dark, nullptr, {}, {}, true, true), -1.0);
        EXPECT_EQ(dome.map.onComputePdfAreaSample(dark, instance), 0.0);
        EXPECT_GT(dome.map.onComputePdfAreaSampleDL(instance, {}, {}, bright, nullptr, {}, {}, true, true), 0.0);
        EXPECT_NEAR(dome.probability(bright), 1.0 / (iblCells / 2), 1e-9);
    }
}

// A quarter texel per cell: the table is the image enlarged 2 x 2.
TEST(ImageDomeMap, HalfTheGridsSizeRepeatsEachTexelOverFourCells)
{
    Dome dome;
    dome.setImage({1024, 512}, [](std::uint32_t x, std::uint32_t y) {
        return grey(x == 10 && y == 20 ? 3.f : x == 600 && y == 400 ? 1.f : 0.f);
    });
    dome.build();
    for (std::uint32_t dy = 0; dy < 2; ++dy)
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
            EXPECT_NEAR(dome.probability(20 + dx + (40 + dy) * iblColumns), 0.75 / 4, 1e-6) << dx << dy;
            EXPECT_NEAR(dome.probability(1200 + dx + (800 + dy) * iblColumns), 0.25 / 4, 1e-6) << dx << dy;
        }
    EXPECT_EQ(dome.probability(22 + 40 * iblColumns), 0.0);
}

// A one-colour image keeps every cell whatever its size, serial (1023
// texels) or parallel (1024); a black image, or none, cannot be sampled and
// answers with zeros, never with a non-finite value.
TEST(ImageDomeMap, OneColourKeepsItsCellsAndBlackCannotBeSampled)
{
    struct Case {
        char const* what;
        uint2 size;
        float value;
        bool sampleable;
    };
    Case const cases[] = {
        {"one colour, 1023 texels", {31, 33}, 0.37f, true},
        {"one colour, 1024 texels", {32, 32}, 0.37f, true},
        {"black", {32, 32}, 0.f, false},
        {"no image", {0, 0}, 0.f, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Dome dome;
        if (c.size.x != 0)
            dome.setImage(c.size, [&](std::uint32_t, std::uint32_t) { return grey(c.value); });
        dome.build();
        EXPECT_EQ(dome.map.sampleable(), c.sampleable);
        float3 dir;
        float2 uv;
        std::uint32_t cell = 0;
        float const density = dome.map.sample(dir, uv, cell, 0.5f, {0.5f, 0.5f});
        EXPECT_TRUE(std::isfinite(density));
        EXPECT_TRUE(std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z));
        EXPECT_EQ(density > 0.f, c.sampleable);
        if (c.sampleable) {
            // Every cell keeps a share (cells across texel edges take the
            // larger of their coverages, so the shares are not all equal).
            std::uint32_t empty = 0;
            double total = 0.0;
            for (std::uint32_t i = 0; i < iblCells; ++i) {
                double const p = dome.probability(i);
                empty += p > 0.0 ? 0u : 1u;
                total += p;
            }
            EXPECT_EQ(empty, 0u);
            EXPECT_NEAR(total, 1.0, 1e-4);
        } else {
            Instance instance;
            EXPECT_EQ(dome.map.cellDensity(cell), 0.0);
            EXPECT_EQ(dome.map.onComputePdfAreaSampleDL(instance, {}, {}, cell, nullptr, {}, {}, true, true), -1.0);
            SurfaceSample s{};
            EXPECT_FALSE(dome.map.onGenerateAreaSample(s, instance, 0.5f, {0.5f, 0.5f}));
        }
    }
}

TEST(ImageDomeMap, OnlyTheIlluminationRoleIsSampledWhateverTheTransform)
{
    auto const texel = [](std::uint32_t x, std::uint32_t) { return grey(float(x % 3)); };
    Dome background;
    background.setImage({16, 8}, texel);
    background.build(EnumTypeIllumination::background);
    EXPECT_FALSE(background.map.sampleable());
    EXPECT_TRUE(background.map.embreeExcluded);
    EXPECT_TRUE(background.map.atInfinity);

    struct Case {
        double2 scale, offset;
        bool sampleable;
    };
    Case const cases[] = {
        {{1.0, 1.0}, {0.4, 0.0}, true},
        {{1.0, 1.0}, {0.0, 0.1}, true},
        {{2.0, 1.0}, {0.0, 0.0}, true},
    };
    for (Case const& c : cases) {
        Dome dome;
        dome.setImage({16, 8}, texel);
        dome.map.setTransform(c.scale, c.offset, math::Mat3d::identity);
        dome.build();
        EXPECT_EQ(dome.map.sampleable(), c.sampleable) << c.scale.x << " " << c.offset.y;
    }
}

// Under a uv transform that is more than a turn about the vertical axis
// (tiled, zoomed, shifted up or mirrored) one image point stands for several
// directions or for none, and the table's cells are those of directions.
// Light sampling must then still integrate the dome's radiance, and a
// direction's density must be the one an escaping ray finds for it, or
// the weighting of the two would be biased.
TEST(ImageDomeMap, TransformedDomesIntegrateTheirRadianceByLightSampling)
{
    auto const texel = [](std::uint32_t x, std::uint32_t y) {
        if (x == 3 && y == 2)
            return grey(5.f);
        if (x == 11 && y == 6)
            return Rgb{0.5f, 2.f, 1.f};
        return grey(0.f);
    };
    struct Case {
        double2 scale, offset;
        bool rotated;
    };
    Case const cases[] = {
        {{2.0, 1.0}, {0.0, 0.0}, false},  {{1.0, 1.0}, {0.0, 0.3}, false},  {{0.5, 1.5}, {0.1, 0.2}, true},
        {{-1.0, 1.0}, {0.0, 0.0}, false}, {{3.0, 2.0}, {0.45, 0.7}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale.x << " x " << c.scale.y << ", offset " << c.offset.x
                                        << ", " << c.offset.y << (c.rotated ? ", rotated" : ""));
        Dome dome;
        dome.setImage({16, 8}, texel);
        dome.map.setTransform(c.scale, c.offset, c.rotated ? tilt() : math::Mat3d::identity);
        dome.build();
        ASSERT_TRUE(dome.map.sampleable());
        ASSERT_FALSE(dome.map.tableStale());

        auto const brightness = [](Rgb const& rgb) { return double(std::max({rgb.r, rgb.g, rgb.b})); };

        // The integral over the sphere by the midpoint rule on a fine grid of
        // the untransformed coordinates: each point stands for its patch.
        constexpr int columns = 2048;
        constexpr int rows = 1024;
        double exact = 0.0;
        for (int r = 0; r < rows; ++r) {
            double const v = (r + 0.5) / rows;
            double const patch = (2.0 * pi / columns) * (pi / rows) * std::sin(pi * v);
            for (int col = 0; col < columns; ++col) {
                double3 d = IblSphericalMap::directionOf((col + 0.5) / columns, v);
                if (dome.map.hasRotation)
                    d = dome.map.rotationInverse.apply(d);
                IblSphericalMap::DirectionLookup const at = dome.map.lookUp(d);
                exact += brightness(dome.emitter.getRgbNearest(at.texel.uv, at.texel.cell)) * patch;
            }
        }
        ASSERT_GT(exact, 0.0);

        tq::PcgRng rng(11);
        constexpr int samples = 100000;
        double sum = 0.0;
        int mismatched = 0;
        for (int i = 0; i < samples; ++i) {
            float3 dir;
            float2 uv;
            std::uint32_t cell = 0;
            float const r1 = rng.uniformFloat();
            float2 const r2{rng.uniformFloat(), rng.uniformFloat()};
            float const density = dome.map.sample(dir, uv, cell, r1, r2);
            ASSERT_GT(density, 0.f);
            // On the unit sphere the area density is the solid-angle one.
            sum += brightness(dome.emitter.texelOfSample(uv, cell)) / double(density);
            if (dome.map.lookUp(double3{dir.x, dir.y, dir.z}).cell != cell)
                ++mismatched;
        }
        double const estimate = sum / samples;
        EXPECT_NEAR(estimate / exact, 1.0, 0.02) << "light sampling " << estimate << ", the sphere's integral "
                                                 << exact;
        // Only rounding at a cell's edge may put a sampled direction into the
        // next cell.
        EXPECT_LT(mismatched, samples / 1000);
    }
}

TEST(ImageDomeMap, ATableOverDirectionsIsRebuiltWhenTheTransformChanges)
{
    Dome dome;
    dome.setImage({16, 8}, [](std::uint32_t x, std::uint32_t y) { return grey(x == 2 && y == 1 ? 1.f : 0.f); });
    dome.map.setTransform({2.0, 1.0}, {0.0, 0.0}, math::Mat3d::identity);
    dome.build();
    EXPECT_FALSE(dome.map.tableStale());
    dome.map.setTransform({2.0, 1.0}, {0.0, 0.25}, math::Mat3d::identity);
    EXPECT_TRUE(dome.map.tableStale());
    // A turn about the vertical axis keeps the table over image cells, which
    // no transform changes.
    dome.map.setTransform({1.0, 1.0}, {0.3, 0.0}, math::Mat3d::identity);
    dome.build();
    dome.map.setTransform({1.0, 1.0}, {0.6, 0.0}, math::Mat3d::identity);
    EXPECT_FALSE(dome.map.tableStale());
}

TEST(ImageDomeMap, DirectLightingSamplesLieOnTheDomeSphere)
{
    Dome dome;
    dome.setImage({16, 8}, [](std::uint32_t x, std::uint32_t y) { return grey(x == 5 && y == 2 ? 1.f : 0.f); });
    dome.build();
    dome.map.domeRadius = 50.f;
    dome.map.cellAreaFactor = 2500.f * float(pi / 512.0);

    HitPoint hit{};
    hit.kind = HitPoint::kindSurfaceless;
    hit.position = hit.frontPosition = hit.backPosition = float3{1.f, 2.f, 3.f};
    SampleEmitterDL s{};
    s.flags = SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagBackAccepted;
    ASSERT_TRUE(dome.map.onSampleEmitterDL(s, hit, 0.3f, {0.6f, 0.4f}));
    EXPECT_NE(s.flags & SampleEmitterDL::flagDistant, 0u);
    EXPECT_FLOAT_EQ(s.distance, 50.f);
    EXPECT_NEAR(s.geometryTerm, 1.f / 2500.f, 1e-9f);
    // Area density times distance squared is the density per solid angle:
    // the cell's probability over its solid angle.
    double const solidAngle = 4.0 * pi * dome.map.rowAreaFractions[s.element >> 11] / iblColumns;
    EXPECT_NEAR(double(s.pdf) / s.geometryTerm, dome.probability(s.element) / solidAngle,
                1e-3 * double(s.pdf) / s.geometryTerm);

    // Samples below the receiving surface are refused for a material that
    // only reflects, and above it for one that only transmits.
    SurfaceSample area{};
    area.position = double3{0, 0, 0};
    float const z = IblSphericalMap::directionOf((5.5 / 16.0), (2.5 / 8.0)).z > 0 ? 1.f : -1.f;
    area.normal = float3{0.f, 0.f, z};
    EXPECT_TRUE(dome.map.onGenerateAreaSampleDL(area, Instance(), nullptr, 0.5f, {0.5f, 0.5f}, 0.0, true, false));
    EXPECT_NEAR(std::sqrt(area.position.x * area.position.x + area.position.y * area.position.y +
                          area.position.z * area.position.z),
                50.0, 1e-3);
    SurfaceSample other{};
    other.normal = float3{0.f, 0.f, z};
    EXPECT_FALSE(dome.map.onGenerateAreaSampleDL(other, Instance(), nullptr, 0.5f, {0.5f, 0.5f}, 0.0, false, true));
    EXPECT_TRUE(dome.map.onGenerateAreaSampleDL(other, Instance(), nullptr, 0.5f, {0.5f, 0.5f}, 0.0, true, true));
}

} // namespace
