// The cell functions against a brute-force scan of a wide neighbourhood: the
// feature points of every cell within three of the point's own, placed from
// the shared cell sequence and measured in double precision.

#include "core/math/tq_voronoi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

using tq::quelt::CellRandom;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::Voronoi;

constexpr int kSamples = 10000;
constexpr int kReach = 3; // the brute force scans 7 × 7 (× 7) cells
constexpr double kTolerance = 2e-5;

struct Sample {
    float p[3];
    float jitter;
    float smoothness;
};

std::vector<Sample> samples()
{
    std::mt19937 rng(117);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> smooth(0.0f, 2.0f);
    std::vector<Sample> out(kSamples);
    for (Sample& s : out) {
        for (float& c : s.p)
            c = coordinate(rng);
        s.jitter = unit(rng);
        s.smoothness = smooth(rng);
    }
    // The ends of the jitter range, and points on the lattice itself.
    out[0].jitter = 0.0f;
    out[1].jitter = 1.0f;
    out[2].p[0] = out[2].p[1] = out[2].p[2] = 3.0f;
    return out;
}

// One feature point of the brute force: where it is and its colour.
struct Point {
    std::array<double, 3> at;
    float3 colour;
    double d2;
    int reach; // how many cells from the point's own, on the farthest axis
};

// Every feature point within kReach cells of the point's own, nearest first.
template <int N>
std::vector<Point> neighbourhood(float const* p, float jitter)
{
    float const jitterScale = jitter * CellRandom::kUnitScale;
    std::int64_t base[3] = {};
    for (int k = 0; k < N; ++k)
        base[k] = static_cast<std::int64_t>(std::floor(p[k]));
    std::vector<Point> points;
    int const zReach = N == 3 ? kReach : 0;
    for (int dz = -zReach; dz <= zReach; ++dz)
        for (int dy = -kReach; dy <= kReach; ++dy)
            for (int dx = -kReach; dx <= kReach; ++dx) {
                std::int64_t const cell[3] = {base[0] + dx, base[1] + dy, base[2] + dz};
                auto const x = static_cast<std::uint32_t>(cell[0]);
                auto const y = static_cast<std::uint32_t>(cell[1]);
                auto const z = static_cast<std::uint32_t>(cell[2]);
                CellRandom r(N == 2 ? CellRandom::seed(x, y) : CellRandom::seed(x, y, z));
                Point point{};
                point.reach = std::max({std::abs(dx), std::abs(dy), std::abs(dz)});
                for (int k = 0; k < N; ++k) {
                    point.at[k] = double(cell[k]) + double(float(r.next())) * double(jitterScale);
                    double const d = point.at[k] - double(p[k]);
                    point.d2 += d * d;
                }
                point.colour.x = r.nextUnit();
                point.colour.y = r.nextUnit();
                point.colour.z = r.nextUnit();
                points.push_back(point);
            }
    std::sort(points.begin(), points.end(), [](Point const& a, Point const& b) { return a.d2 < b.d2; });
    return points;
}

// The distance from the point to the bisector between two feature points.
double bisectorDistance(float const* p, Point const& a, Point const& b)
{
    double const v[2] = {b.at[0] - a.at[0], b.at[1] - a.at[1]};
    double const mid[2] = {0.5 * (a.at[0] + b.at[0]) - p[0], 0.5 * (a.at[1] + b.at[1]) - p[1]};
    return std::fabs(v[0] * mid[0] + v[1] * mid[1]) / std::sqrt(v[0] * v[0] + v[1] * v[1]);
}

// Voronoise with a given exponent, over the 5 × 5 (× 5) cells: the blend
// and the sum of its weights.
struct Blend {
    double value, weight;
};

template <int N>
Blend voronoiseReference(float const* p, float jitter, double exponent)
{
    double const radius = N == 2 ? std::sqrt(2.0) : std::sqrt(3.0);
    double a = 0.0, w = 0.0;
    for (Point const& point : neighbourhood<N>(p, jitter)) {
        if (point.reach > 2 || (N == 3 && point.d2 >= 3.0))
            continue;
        double const length = std::sqrt(point.d2);
        double const t = std::min(length / radius, 1.0);
        double const weight = std::pow(1.0 - t * t * (3.0 - 2.0 * t), exponent);
        a += length * weight;
        w += weight;
    }
    return Blend{a / w, w};
}

// The function's voronoise against the blend: equal, or, where the weights
// underflow single precision, one of the two fallbacks.
void expectBlend(float actual, Blend const& expected, double tolerance)
{
    if (expected.weight < 1e-36) {
        EXPECT_TRUE(actual == 0.0f || actual == 1.0f || std::fabs(actual - expected.value) < tolerance) << actual;
        return;
    }
    EXPECT_NEAR(actual, expected.value, tolerance * std::max(1.0, expected.value));
}

float3 pointOf(Sample const& s)
{
    return float3{s.p[0], s.p[1], s.p[2]};
}

float2 planarOf(Sample const& s)
{
    return float2{s.p[0], s.p[1]};
}

TEST(Voronoi, NearestAndSecondMatchTheBruteForce)
{
    // The 3 × 3 (× 3) scan could miss a nearer point two cells away where the
    // point's own cell and its neighbours all place theirs far off: none of
    // these samples does, and a miss would answer a farther distance.
    int missed2 = 0, missed3 = 0, missedSecond = 0;
    for (Sample const& s : samples()) {
        std::vector<Point> const flat = neighbourhood<2>(s.p, s.jitter);
        std::vector<Point> const solid = neighbourhood<3>(s.p, s.jitter);
        double const f1Flat = std::sqrt(flat[0].d2);
        double const f1 = std::sqrt(solid[0].d2), f2 = std::sqrt(solid[1].d2);
        float const nearFlat = Voronoi::DistanceToClosest(planarOf(s), s.jitter);
        float const nearSolid = Voronoi::DistanceToClosest(pointOf(s), s.jitter);
        float const edgeSolid = Voronoi::DistanceToEdge(pointOf(s), s.jitter);
        if (std::fabs(nearFlat - f1Flat) > kTolerance) {
            EXPECT_GT(nearFlat, f1Flat);
            ++missed2;
        }
        if (std::fabs(nearSolid - f1) > kTolerance) {
            EXPECT_GT(nearSolid, f1);
            ++missed3;
        }
        if (std::fabs(edgeSolid - (f2 - f1)) > kTolerance)
            ++missedSecond;
    }
    EXPECT_EQ(missed2, 0);
    EXPECT_EQ(missed3, 0);
    EXPECT_EQ(missedSecond, 0);
}

TEST(Voronoi, FlatEdgeIsTheNearestBisector)
{
    for (Sample const& s : samples()) {
        std::vector<Point> const points = neighbourhood<2>(s.p, s.jitter);
        double border = std::numeric_limits<double>::max();
        for (std::size_t i = 1; i < points.size(); ++i)
            border = std::min(border, bisectorDistance(s.p, points[0], points[i]));
        ASSERT_NEAR(Voronoi::DistanceToEdge(planarOf(s), s.jitter), border, kTolerance)
            << s.p[0] << ", " << s.p[1] << " jitter " << s.jitter;
    }
}

TEST(Voronoi, ClosestColourIsTheNearestCellsOwn)
{
    for (Sample const& s : samples()) {
        for (int dims : {2, 3}) {
            std::vector<Point> const points = dims == 2 ? neighbourhood<2>(s.p, s.jitter) : neighbourhood<3>(s.p, s.jitter);
            // Near a border rounding may pick either neighbour.
            if (std::sqrt(points[1].d2) - std::sqrt(points[0].d2) < 1e-4)
                continue;
            float3 const c =
                dims == 2 ? Voronoi::ColorToClosest(planarOf(s), s.jitter) : Voronoi::ColorToClosest(pointOf(s), s.jitter);
            ASSERT_EQ(c.x, points[0].colour.x) << dims << "D at " << s.p[0];
            ASSERT_EQ(c.y, points[0].colour.y);
            ASSERT_EQ(c.z, points[0].colour.z);
            for (float channel : {c.x, c.y, c.z}) {
                ASSERT_GE(channel, 0.0f);
                ASSERT_LT(channel, 1.0f);
            }
        }
    }
}

TEST(Voronoi, NoJitterIsTheIntegerLattice)
{
    for (Sample const& s : samples()) {
        double f2d = 0.0;
        std::array<double, 3> gap{};
        for (int k = 0; k < 3; ++k) {
            gap[k] = std::fabs(double(s.p[k]) - std::round(double(s.p[k])));
            if (k < 2)
                f2d += gap[k] * gap[k];
        }
        double const f3d = std::sqrt(gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2]);
        ASSERT_NEAR(Voronoi::DistanceToClosest(planarOf(s), 0.0f), std::sqrt(f2d), 1e-5);
        ASSERT_NEAR(Voronoi::DistanceToClosest(pointOf(s), 0.0f), f3d, 1e-5);
        // The second-nearest lattice point: the nearest one moved along the
        // axis whose coordinate lies closest to halfway.
        double const widest = *std::max_element(gap.begin(), gap.end());
        double const second = std::sqrt(f3d * f3d - widest * widest + (1.0 - widest) * (1.0 - widest));
        ASSERT_NEAR(Voronoi::DistanceToEdge(pointOf(s), 0.0f), second - f3d, 1e-5);
    }
    // A cell centre is equally near its corners; the last scanned, the far
    // corner, gives the colour.
    auto colourOfCell = [](std::uint32_t seed, int skip) {
        CellRandom r(seed);
        for (int i = 0; i < skip; ++i)
            r.next();
        float const red = r.nextUnit();
        float const green = r.nextUnit();
        return float3{red, green, r.nextUnit()};
    };
    float3 const flat = Voronoi::ColorToClosest(float2{0.5f, 0.5f}, 0.0f);
    float3 const solid = Voronoi::ColorToClosest(float3{0.5f, 0.5f, 0.5f}, 0.0f);
    float3 const farFlat = colourOfCell(CellRandom::seed(1u, 1u), 2);
    float3 const farSolid = colourOfCell(CellRandom::seed(1u, 1u, 1u), 3);
    EXPECT_EQ(flat.x, farFlat.x);
    EXPECT_EQ(flat.z, farFlat.z);
    EXPECT_EQ(solid.x, farSolid.x);
    EXPECT_EQ(solid.z, farSolid.z);
}

TEST(Voronoi, VoronoiseExponentFollowsTheSmoothness)
{
    // Smoothness 0 and 2 sharpen with the exponent 64, 1 blends linearly; in
    // 3D the linear blend holds from 1 upwards.
    struct Case {
        float smoothness;
        double flat, solid;
    };
    Case const cases[] = {{0.0f, 64.0, 64.0}, {1.0f, 1.0, 1.0}, {2.0f, 64.0, 1.0}};
    std::vector<Sample> const all = samples();
    for (Case const& c : cases) {
        for (int i = 0; i < 200; ++i) {
            Sample const& s = all[std::size_t(i)];
            expectBlend(Voronoi::Voronoise(planarOf(s), s.jitter, c.smoothness),
                        voronoiseReference<2>(s.p, s.jitter, c.flat), 1e-4);
            expectBlend(Voronoi::Voronoise(pointOf(s), s.jitter, c.smoothness),
                        voronoiseReference<3>(s.p, s.jitter, c.solid), 1e-4);
        }
    }
    // Between the fixed points the exponent is 1 + 63 (1 - s)^4.
    for (Sample const& s : all) {
        double const u = 1.0 - double(s.smoothness);
        double const exponent = 1.0 + 63.0 * u * u * u * u;
        double const solidExponent = s.smoothness >= 1.0f ? 1.0 : exponent;
        expectBlend(Voronoi::Voronoise(planarOf(s), s.jitter, s.smoothness),
                    voronoiseReference<2>(s.p, s.jitter, exponent), 2e-4);
        expectBlend(Voronoi::Voronoise(pointOf(s), s.jitter, s.smoothness),
                    voronoiseReference<3>(s.p, s.jitter, solidExponent), 2e-4);
    }
}

TEST(Voronoi, VanishedWeightsGiveTheFallbacks)
{
    // Without jitter the cell centre is half a falloff radius from its
    // nearest corners, so every falloff is at most 0.5; a smoothness of -1
    // raises it to the power 1009, which underflows to 0.
    float2 const flat{0.5f, 0.5f};
    float3 const solid{0.5f, 0.5f, 0.5f};
    EXPECT_EQ(Voronoi::Voronoise(flat, 0.0f, -1.0f), 1.0f);
    EXPECT_EQ(Voronoi::Voronoise(solid, 0.0f, -1.0f), 1.0f);
    float3 const white = Voronoi::VoronoiseColor(flat, 0.0f, -1.0f);
    float3 const black = Voronoi::VoronoiseColor(solid, 0.0f, -1.0f);
    EXPECT_NEAR(white.x + white.y + white.z, 3.0f, 1e-6f);
    EXPECT_NEAR(black.x + black.y + black.z, 0.0f, 1e-6f);
    // The same point with a finite exponent blends the eight corners.
    EXPECT_GT(Voronoi::Voronoise(solid, 0.0f, 0.0f), 0.8f);
    EXPECT_LT(Voronoi::Voronoise(solid, 0.0f, 0.0f), 0.9f);
}

TEST(Voronoi, BlendsStayWithinTheirCells)
{
    for (Sample const& s : samples()) {
        float const f1Flat = Voronoi::DistanceToClosest(planarOf(s), s.jitter);
        float const f1 = Voronoi::DistanceToClosest(pointOf(s), s.jitter);
        // At smoothness 0 the watercolour is the nearest distance.
        ASSERT_NEAR(Voronoi::Aquarela(planarOf(s), s.jitter, 0.0f), f1Flat, 1e-5 + 1e-6 * f1Flat);
        ASSERT_NEAR(Voronoi::Aquarela(pointOf(s), s.jitter, 0.0f), f1, 1e-5 + 1e-6 * f1);
        // Softer, it blends in farther points only.
        ASSERT_GE(Voronoi::Aquarela(pointOf(s), s.jitter, s.smoothness), f1 * (1.0f - 1e-6f));
        float3 const colours[] = {Voronoi::VoronoiseColor(planarOf(s), s.jitter, s.smoothness),
                                  Voronoi::VoronoiseColor(pointOf(s), s.jitter, s.smoothness),
                                  Voronoi::AquarelaColor(pointOf(s), s.jitter, s.smoothness)};
        for (float3 const& c : colours)
            for (float channel : {c.x, c.y, c.z}) {
                ASSERT_GE(channel, 0.0f);
                ASSERT_LE(channel, 1.0f);
            }
    }
    // At smoothness 0 the watercolour colour is the nearest cell's.
    float3 const p{3.3f, -7.6f, 12.2f};
    float3 const nearest = Voronoi::ColorToClosest(p, 1.0f);
    float3 const blended = Voronoi::AquarelaColor(p, 1.0f, 0.0f);
    EXPECT_NEAR(blended.x, nearest.x, 1e-6);
    EXPECT_NEAR(blended.y, nearest.y, 1e-6);
    EXPECT_NEAR(blended.z, nearest.z, 1e-6);
}

// Every function at one sample, as bits.
std::vector<std::uint32_t> fingerprint(Sample const& s)
{
    float2 const q = planarOf(s);
    float3 const p = pointOf(s);
    float3 const c2 = Voronoi::ColorToClosest(q, s.jitter);
    float3 const c3 = Voronoi::ColorToClosest(p, s.jitter);
    float3 const v2 = Voronoi::VoronoiseColor(q, s.jitter, s.smoothness);
    float3 const v3 = Voronoi::VoronoiseColor(p, s.jitter, s.smoothness);
    float3 const a3 = Voronoi::AquarelaColor(p, s.jitter, s.smoothness);
    float const values[] = {Voronoi::DistanceToClosest(q, s.jitter), Voronoi::DistanceToClosest(p, s.jitter),
                            Voronoi::DistanceToEdge(q, s.jitter), Voronoi::DistanceToEdge(p, s.jitter),
                            Voronoi::Voronoise(q, s.jitter, s.smoothness), Voronoi::Voronoise(p, s.jitter, s.smoothness),
                            Voronoi::Aquarela(q, s.jitter, s.smoothness), Voronoi::Aquarela(p, s.jitter, s.smoothness),
                            c2.x, c2.y, c2.z, c3.x, c3.y, c3.z, v2.x, v2.y, v2.z, v3.x, v3.y, v3.z, a3.x, a3.y, a3.z};
    std::vector<std::uint32_t> bits(std::size(values));
    std::memcpy(bits.data(), values, sizeof(values));
    return bits;
}

TEST(Voronoi, SameResultsOnEveryThread)
{
    std::vector<Sample> const all = samples();
    std::vector<std::vector<std::uint32_t>> expected;
    for (Sample const& s : all)
        expected.push_back(fingerprint(s));
    constexpr int kThreads = 16;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread walks the samples from its own starting place.
            for (std::size_t i = 0; i < all.size(); ++i) {
                std::size_t const k = (i + std::size_t(t) * 613) % all.size();
                if (fingerprint(all[k]) != expected[k])
                    ++mismatches[std::size_t(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

TEST(CellRandom, SequenceOfACell)
{
    // The seeds as the cell coordinates make them, wrapping; the 3D seed
    // adds Z to the product of Y.
    EXPECT_EQ(CellRandom::seed(0u, 0u), 1u);
    EXPECT_EQ(CellRandom::seed(1u, 0u), 73856094u);
    EXPECT_EQ(CellRandom::seed(0u, 0u, 0u), 83492792u);
    EXPECT_EQ(CellRandom::seed(0u, 1u, 1u), (19349670u ^ 83492791u) + 1u);
    EXPECT_EQ(CellRandom::seed(0xFFFFFFFFu, 0u), (0u - 73856093u) + 1u);
    // The first number is the twice-mixed seed advanced once.
    std::uint32_t h = CellRandom::wang(CellRandom::wang(5u));
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    CellRandom r(5u);
    EXPECT_EQ(r.next(), h);
    // Unit values stay below 1 even for the largest number.
    EXPECT_LT(CellRandom::unit(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(CellRandom::unit(0u), 0.0f);
    EXPECT_EQ(CellRandom::signedUnit(0u), -1.0f);
    EXPECT_LT(CellRandom::signedUnit(0xFFFFFFFFu), 1.0f);
    std::uint32_t bits;
    float const scale = CellRandom::kUnitScale;
    std::memcpy(&bits, &scale, sizeof(bits));
    EXPECT_EQ(bits, 0x2F7FFFFFu);
}

} // namespace
