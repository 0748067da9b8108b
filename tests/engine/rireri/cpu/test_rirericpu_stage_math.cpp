// The scene-free computations of the camera-path stages: the ground plane and clip
// planes of the ray tracing stage, the smoothness combination and surface
// offset of the hit stage, the first-phase and half-pixel words of primary
// generation, and the disc lights an escaping ray can still meet.

#include "engine/rireri/cpu/rirericpu_medium_step.h"
#include "engine/rireri/cpu/rirericpu_primaries.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"

#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using namespace tq::quelt;
using namespace tq::quelt::rireri::cpu;
namespace rc = tq::quelt::rireri::cpu;

RTCRayHit ray(float3 o, float3 d, float far)
{
    RTCRayHit r{};
    rc::impl::startRay(r, o, d, far);
    return r;
}

TEST(StageMath, GroundPlaneAgainstTheSceneHit)
{
    struct Case {
        char const* what;
        float3 origin;
        float3 direction;
        float far;
        bool ground;
        float t;
    };
    for (Case const& c : {
             Case{"parallel", {0, 0, 1}, {1, 0, 1e-7f}, 1e24f, false, 0},
             Case{"down onto it", {0, 0, 2}, {0, 0, -1}, 1e24f, true, 2.f},
             Case{"equal distance keeps the scene hit", {0, 0, 2}, {0, 0, -1}, 2.f, false, 0},
             Case{"scene hit nearer", {0, 0, 2}, {0, 0, -1}, 1.5f, false, 0},
             Case{"from below, pointing up", {3, 4, -1}, {0, 0, 1}, 1e24f, true, 1.f},
             Case{"pointing away", {0, 0, 2}, {0, 0, 1}, 1e24f, false, 0},
         }) {
        RTCRayHit r = ray(c.origin, c.direction, c.far);
        EXPECT_EQ(rc::impl::groundPlaneHit(r, 0.f, 7), c.ground) << c.what;
        if (c.ground) {
            EXPECT_FLOAT_EQ(r.ray.tfar, c.t) << c.what;
            EXPECT_EQ(r.hit.instID[0], 7u);
            EXPECT_EQ(r.hit.geomID, 0u);
            EXPECT_FLOAT_EQ(r.hit.u, c.origin.x);
            EXPECT_FLOAT_EQ(r.hit.v, c.origin.y);
        } else {
            EXPECT_EQ(r.ray.tfar, c.far) << c.what;
        }
    }
}

TEST(StageMath, ClipPlanesCutHitsOnAndBehindThem)
{
    // Keeps z > 1; the second plane (camera rays only) keeps x > 0.
    ClipPlaneFinal planes[2];
    planes[0].point = {0, 0, 1};
    planes[0].normal = {0, 0, 1};
    planes[1].flags = 1;
    planes[1].point = {0, 0, 0};
    planes[1].normal = {1, 0, 0};
    struct Case {
        char const* what;
        float3 hit;
        bool camera;
        bool clipped;
    };
    for (Case const& c : {
             Case{"kept", {1, 0, 2}, true, false},
             Case{"behind the plane", {1, 0, 0.5f}, false, true},
             Case{"exactly on the plane", {1, 0, 1}, false, true},
             Case{"camera-only plane cuts a camera ray", {-1, 0, 2}, true, true},
             Case{"camera-only plane spares a reflected ray", {-1, 0, 2}, false, false},
         }) {
        // A ray from above that ends at the hit.
        RTCRayHit const r = ray({c.hit.x, c.hit.y, c.hit.z + 4.f}, {0, 0, -1}, 4.f);
        EXPECT_EQ(rc::impl::clippedByPlanes(r, planes, 2, c.camera), c.clipped) << c.what;
    }
}

TEST(StageMath, SmoothnessCombination)
{
    struct Case {
        float a, b, expected;
    };
    for (Case c : {
             Case{-1.f, 0.3f, 0.3f},
             Case{0.6f, -1.f, 0.6f},
             Case{-1.f, -1.f, -1.f},
             Case{1.f, 0.8f, 0.8f},          // a mirror keeps the other
             Case{0.9f, 0.5f, 0.5f * 0.99f}, // hi 0.9: 1 − 0.01
             Case{0.2f, 0.f, 0.f},
             Case{0.3f, 0.2f, 0.2f * 0.51f}, // hi 0.3: 1 − 0.49
             Case{0.1f, 0.1f, 0.1f * 0.5f},  // floored at a half
         }) {
        EXPECT_NEAR(rc::impl::combineSmoothness(c.a, c.b), c.expected, 1e-6f) << c.a << " " << c.b;
        EXPECT_NEAR(rc::impl::combineSmoothness(c.b, c.a), c.expected, 1e-6f) << "symmetric";
    }
}

TEST(StageMath, AWalksSmoothnessCombinesWithItsEventAsWithAnyOther)
{
    // A walk's later steps combine the path's smoothness with the event's by
    // a product made once a walk where they may; every result must be the
    // general combination's to the bit, on both sides of the event's own
    // smoothness and at its edges, for backward, even and forward media.
    for (float const g : {-0.4f, 0.f, 0.3f, 0.8f, 0.999f}) {
        NestedMedium medium{};
        medium.anisotropy = g;
        MaterialContext mc{};
        rc::impl::MediumEvents const e = rc::impl::mediumEvents(medium, mc, 64, 64);
        float const s = e.smoothness;
        for (float const a : {-1.f, -0.f, 0.f, 1e-30f, 0.5f * s, std::nextafter(s, 0.f), s,
                              std::nextafter(s, 2.f), 0.5f, 0.999f, 1.f, std::nanf("")}) {
            float const got = rc::impl::combineWithEvent(a, e);
            float const want = rc::impl::combineSmoothness(a, s);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
                << "g " << g << ", a " << a << ": " << got << " against " << want;
        }
    }
}

TEST(StageMath, SurfaceOffsetAndClampedExponential)
{
    EXPECT_EQ(rc::impl::surfaceOffset({0, 0, 0}, 0.f), 1e-12f);
    float const e = rc::impl::surfaceOffset({-1024.f, 3.f, 2.f}, 5.f);
    EXPECT_NEAR(e, 1024.f * 3.8146879e-06f, 1e-9f);
    EXPECT_NEAR(rc::impl::surfaceOffset({1, 1, 1}, 2048.f), 2048.f * 3.8146879e-06f, 1e-8f);

    SpecF x{{0.f, -1.f, -1000.f, 1000.f, 1.f, -87.3f, 88.f, 2.f}};
    SpecF y;
    rc::impl::expClamped(y, x);
    EXPECT_EQ(y.v[0], 1.f);
    EXPECT_NEAR(y.v[1], std::exp(-1.f), 1e-7f);
    EXPECT_GT(y.v[2], 0.f) << "clamped, never zero";
    EXPECT_TRUE(std::isnormal(y.v[2]));
    EXPECT_TRUE(std::isfinite(y.v[3]));
}

// The offset's largest coordinate is taken by selects, not by max_element's
// loop; the images rely on it giving max_element's float in every case:
// the first of equal values (+0 and -0 compare equal), and whatever a NaN
// does to the running comparison, wherever it stands.
TEST(StageMath, SurfaceOffsetKeepsTheInitializerListMaximum)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    float const tiny = std::numeric_limits<float>::denorm_min();
    float const values[] = {0.f, -0.f, tiny, 1e-30f, 1.f, 3.f, -3.f, 1e30f, inf, -inf, nan, -nan};
    auto const reference = [](float3 p, float distance) {
        float const m = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), distance});
        return std::max(m * std::bit_cast<float>(0x367FFFD7u), 1e-12f);
    };
    unsigned checked = 0;
    for (float x : values)
        for (float y : values)
            for (float z : values)
                for (float d : values) {
                    float const expected = reference({x, y, z}, d);
                    float const got = rc::impl::surfaceOffset({x, y, z}, d);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
                        << x << " " << y << " " << z << " " << d;
                    ++checked;
                }
    EXPECT_EQ(checked, 12u * 12u * 12u * 12u);
}

TEST(StageMath, ClampedExponentialClampsAsTheStandardClampDoes)
{
    // The clamp runs four lanes to an instruction; its results must be the
    // standard clamp's to the bit, whatever the lane: at and just past both
    // bounds, infinities, signed zeros, subnormals and NaN (which stays the
    // argument, not a bound). Each value goes through every lane.
    float const values[] = {expLowest,
                            std::nextafter(expLowest, -INFINITY),
                            std::nextafter(expLowest, INFINITY),
                            expHighest,
                            std::nextafter(expHighest, INFINITY),
                            std::nextafter(expHighest, -INFINITY),
                            -INFINITY,
                            INFINITY,
                            0.f,
                            -0.f,
                            1e-40f,
                            -1e-40f,
                            std::nanf(""),
                            -std::nanf(""),
                            -3.5f,
                            1e30f};
    unsigned const count = sizeof(values) / sizeof(values[0]);
    static_assert(sizeof(values) / sizeof(values[0]) % 8 == 0, "whole groups of eight lanes");
    for (unsigned shift = 0; shift < 8; ++shift) {
        for (unsigned first = 0; first < count; first += 8) {
            SpecF x;
            for (unsigned k = 0; k < 8; ++k)
                x.v[k] = values[first + (k + shift) % 8];
            float clamped[8];
            for (unsigned k = 0; k < 8; ++k)
                clamped[k] = std::clamp(x.v[k], expLowest, expHighest);
            float expected[8];
            exp8(expected, clamped);
            SpecF y;
            rc::impl::expClamped(y, x);
            for (unsigned k = 0; k < 8; ++k) {
                if (std::isnan(expected[k])) {
                    EXPECT_TRUE(std::isnan(y.v[k])) << "lane " << k << ", x = " << x.v[k];
                    continue;
                }
                std::uint32_t got, want;
                std::memcpy(&got, &y.v[k], 4);
                std::memcpy(&want, &expected[k], 4);
                EXPECT_EQ(got, want) << "lane " << k << ", x = " << x.v[k];
            }
        }
    }
}

// The path stages' wider copies inline the exponential with their own
// instructions (eight lanes to one, fused products). Each wrapper, built as
// those copies are, gives the eight-lane form's result and the four-lane
// one's (exp8 takes exp4 over each half) in the same instructions.
void clampedPair(SpecF& wide, SpecF& halves, SpecF const& x)
{
    rc::impl::expClamped(wide, x);
    float clamped[8];
    for (unsigned k = 0; k < 8; ++k)
        clamped[k] = std::clamp(x.v[k], expLowest, expHighest);
    exp8(halves.v, clamped);
}
[[gnu::target("arch=x86-64-v3"), gnu::flatten, gnu::noinline]] void clampedPairV3(SpecF& a, SpecF& b, SpecF const& x)
{
    clampedPair(a, b, x);
}
[[gnu::target("arch=x86-64-v4"), gnu::flatten, gnu::noinline]] void clampedPairV4(SpecF& a, SpecF& b, SpecF const& x)
{
    clampedPair(a, b, x);
}

TEST(StageMath, TheWiderCopiesTakeTheFourLaneExponentialsBits)
{
    // The eight-lane form must leave the images each copy renders as the
    // four-lane one did, to the bit: every float of a stride through all bit
    // patterns (both bounds' neighbourhoods, infinities, NaN, subnormals,
    // the whole range between) in every lane, in the baseline and both
    // wider builds.
    bool const v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    bool const v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    constexpr std::uint64_t stride = 4099; // prime: the lanes see every residue
    unsigned differ[3] = {};
    SpecF x;
    unsigned lane = 0;
    for (std::uint64_t bits = 0; bits < (std::uint64_t(1) << 32); bits += stride) {
        x.v[lane] = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (++lane < 8)
            continue;
        lane = 0;
        SpecF wide, halves;
        clampedPair(wide, halves, x);
        differ[0] += std::memcmp(&wide, &halves, sizeof wide) != 0;
        if (v3) {
            clampedPairV3(wide, halves, x);
            differ[1] += std::memcmp(&wide, &halves, sizeof wide) != 0;
        }
        if (v4) {
            clampedPairV4(wide, halves, x);
            differ[2] += std::memcmp(&wide, &halves, sizeof wide) != 0;
        }
    }
    EXPECT_EQ(differ[0], 0u) << "baseline";
    EXPECT_EQ(differ[1], 0u) << "x86-64-v3";
    EXPECT_EQ(differ[2], 0u) << "x86-64-v4";
}

TEST(StageMath, LaneExponentialFollowsTheExactOneOverTheWholeRange)
{
    // Every lane within 2 units in the last place of the correctly rounded
    // exponential, from the clamp's lower end (results near the smallest
    // normal float) to its upper end (near the largest float), through the
    // range of the media's transmittances; x = 0 gives 1 exactly. Each
    // lane gets its own value, so a lane mixed up with another shows.
    auto ulpsOff = [](float got, double exact) {
        float const nearest = static_cast<float>(exact);
        float const ulp = std::nextafter(nearest, INFINITY) - nearest;
        return std::fabs(static_cast<double>(got) - exact) / static_cast<double>(ulp);
    };
    double worst = 0.0;
    int checked = 0;
    for (float start = expLowest; start < expHighest; start += 0.0137f * 8.f) {
        SpecF x;
        for (unsigned k = 0; k < 8; ++k)
            x.v[k] = std::min(start + 0.0137f * static_cast<float>(k), expHighest);
        SpecF y;
        rc::impl::expClamped(y, x);
        for (unsigned k = 0; k < 8; ++k) {
            double const off = ulpsOff(y.v[k], std::exp(static_cast<double>(x.v[k])));
            worst = std::max(worst, off);
            ASSERT_LE(off, 2.0) << "exp(" << x.v[k] << ") = " << y.v[k] << " in lane " << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 12000);
    EXPECT_GT(worst, 0.0) << "a table of exact values would be a different test";
    SpecF x{{0.f, -0.f, 1e-30f, -1e-30f, expHighest, expLowest, std::nanf(""), -2.5f}};
    SpecF y;
    rc::impl::expClamped(y, x);
    EXPECT_EQ(y.v[0], 1.f);
    EXPECT_EQ(y.v[1], 1.f);
    EXPECT_EQ(y.v[2], 1.f);
    EXPECT_EQ(y.v[3], 1.f);
    EXPECT_TRUE(std::isfinite(y.v[4]) && y.v[4] > 1e38f);
    EXPECT_TRUE(std::isnormal(y.v[5]));
    EXPECT_TRUE(std::isnan(y.v[6])) << "a broken exponent stays broken";
    EXPECT_NEAR(y.v[7], std::exp(-2.5), 2e-8);
}

// The images depend on the XYZ sums' roundings: each channel must be the
// lanes' products added in lane order from +0, as a plain loop adds them,
// however the sums are vectorised.
TEST(StageMath, XyzSumsTheLanesInLaneOrder)
{
    auto plain = [](SpecF const& s, SpectralConversion::VectorizedData const& w) {
        float c[3] = {0.f, 0.f, 0.f};
        float const* rows[3] = {w.cieX, w.cieY, w.cieZ};
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned r = 0; r < 3; ++r) {
                float const product = s.v[k] * rows[r][k];
                c[r] = c[r] + product;
            }
        return float3{c[0], c[1], c[2]};
    };
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    SpectralConversion::VectorizedData w{};
    SpecF s{};
    // Order decides: 1e8 + 1 rounds back to 1e8 before the -1e8 comes, so
    // only the in-order sum keeps the last lane alone.
    float const cancelling[8] = {1e8f, 1.f, -1e8f, 0.5f, 3e-8f, -2.f, 7.f, 1e-3f};
    for (unsigned k = 0; k < 8; ++k) {
        s.v[k] = cancelling[k];
        w.cieX[k] = 1.f;
        w.cieY[k] = float(k + 1) * 0.37f;
        w.cieZ[k] = k % 2 ? -1.f : 1.f;
    }
    float3 const expected = plain(s, w);
    float3 const got = rc::impl::toXyz(s, w);
    EXPECT_TRUE(same(got.x, expected.x)) << got.x << " " << expected.x;
    EXPECT_TRUE(same(got.y, expected.y)) << got.y << " " << expected.y;
    EXPECT_TRUE(same(got.z, expected.z)) << got.z << " " << expected.z;

    // Negative zeros alone sum to +0, from the +0 the sums start at.
    for (unsigned k = 0; k < 8; ++k) {
        s.v[k] = -0.f;
        w.cieX[k] = w.cieY[k] = w.cieZ[k] = 1.f;
    }
    float3 const zero = rc::impl::toXyz(s, w);
    EXPECT_FALSE(std::signbit(zero.x));
    EXPECT_FALSE(std::signbit(zero.y));
    EXPECT_FALSE(std::signbit(zero.z));

    // Values of every scale, bit for bit.
    std::uint32_t state = 12345u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return std::ldexp(float(state >> 8) / float(1u << 24) - 0.5f, int(state % 40u) - 20);
    };
    for (int trial = 0; trial < 200; ++trial) {
        for (unsigned k = 0; k < 8; ++k) {
            s.v[k] = next();
            w.cieX[k] = next();
            w.cieY[k] = next();
            w.cieZ[k] = next();
        }
        float3 const e = plain(s, w);
        float3 const g = rc::impl::toXyz(s, w);
        ASSERT_TRUE(same(g.x, e.x) && same(g.y, e.y) && same(g.z, e.z)) << trial;
    }
}

TEST(StageMath, SubPixelWords)
{
    EXPECT_EQ(rc::impl::subPixelFirstPhase({3, 2}), (2u << 17) + 6u);
    // (10.6, 4.2) lies in the right, upper half of pixel (10, 4).
    std::uint32_t const s = rc::impl::subPixelOf({10, 4}, {10.6f, 4.2f});
    EXPECT_EQ(s & 0xFFFFu, 21u);
    EXPECT_EQ(s >> 16, 8u);
    EXPECT_EQ(rc::impl::subPixelOf({0, 0}, {0.5f, 0.49999997f}), 1u);
}

TEST(EnvironmentSystem, FirstListedDiscWinsNotTheNearest)
{
    DiskSurface far;
    far.radius = 1.f;
    DiskSurface near;
    near.radius = 1.f;
    Instance farInstance;
    farInstance.index = 4;
    farInstance.inverseMatrixF.m[2][3] = -10.f; // the disc plane is z = 10
    Instance nearInstance;
    nearInstance.index = 5;
    nearInstance.inverseMatrixF.m[2][3] = -5.f; // z = 5

    EnvironmentSystem system;
    ASSERT_TRUE(system.sunDisks.create(2));
    system.sunDisks[0] = {&far, &farInstance};
    system.sunDisks[1] = {&near, &nearInstance};
    ColorDome dome;

    RTCRayHit r = ray({0.5f, 0.f, 0.f}, {0, 0, 1}, 1e24f);
    ASSERT_TRUE(system.hitEmitters(r, dome));
    EXPECT_EQ(r.hit.instID[0], 4u);
    EXPECT_FLOAT_EQ(r.ray.tfar, 10.f);
    EXPECT_FLOAT_EQ(r.hit.u, 0.75f);
    EXPECT_FLOAT_EQ(r.hit.v, 0.5f);

    // Outside the radius, or beyond the scene hit: no disc.
    RTCRayHit wide = ray({1.5f, 0.f, 0.f}, {0, 0, 1}, 1e24f);
    EXPECT_FALSE(system.hitEmitters(wide, dome));
    RTCRayHit blocked = ray({0.f, 0.f, 0.f}, {0, 0, 1}, 4.f);
    EXPECT_FALSE(system.hitEmitters(blocked, dome));
    EXPECT_EQ(blocked.ray.tfar, 4.f) << "a miss leaves the record untouched";
    // Only the near disc lies before a hit at 7.
    RTCRayHit between = ray({0.f, 0.f, 0.f}, {0, 0, 1}, 7.f);
    ASSERT_TRUE(system.hitEmitters(between, dome));
    EXPECT_EQ(between.hit.instID[0], 5u);
}

} // namespace
