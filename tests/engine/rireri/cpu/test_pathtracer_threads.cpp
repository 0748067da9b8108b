// The path tracer's result against the number of path threads. Every pixel
// sample keeps its pixel and sample number whichever thread takes it, and a
// lone point light over Lambert walls draws nothing from the slots' own
// streams (whose numbers depend on which slot ran which sample before). So a
// render is fixed for one thread, and with more threads only the order in
// which each pixel's samples are summed may change: its last bits.

#include "tests/engine/engine_test_util.h"
#include "tests/engine/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

using scene_kit::Kit;
using scene_kit::RenderOutcome;
using scene_kit::RenderSettings;
using tq::quelt::float3;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// Below the samples at which the energy watch could hand the render to the
// adaptive phase (eight start-up samples, then five iterations of eight):
// its stops follow the noise estimate, which rounding can tip either way.
constexpr double kUniformSamples = 32;

RenderOutcome renderClosedSphere(long long threads)
{
    Kit kit(kDefinitions);
    EXPECT_TRUE(kit.ok()) << kit.error();
    // Bright walls keep most paths going to the bounce limit, so a thread's
    // slots finish their pixels' samples in a mixed order.
    scene_kit::closedSphere(kit, 1.5f, 0.8f, 2.f);
    kit.camera({0.f, 0.f, 0.3f}, {0.f, 0.f, -1.f}, {0.f, 1.f, 0.f}, 60.f, {24, 24});
    RenderOutcome out;
    tq_test::runWithWatchdog("kit render", [&] {
        RenderSettings s;
        s.samples = kUniformSamples;
        s.threads = threads;
        out = kit.render(s);
    }, std::chrono::seconds(300));
    return out;
}

TEST(PathTracerThreads, OneThreadRepeatsItsImageAndMoreThreadsChangeOnlyTheLastBits)
{
    RenderOutcome const one = renderClosedSphere(1);
    RenderOutcome const again = renderClosedSphere(1);
    RenderOutcome const many = renderClosedSphere(6);
    for (RenderOutcome const* out : {&one, &again, &many}) {
        ASSERT_TRUE(out->ended && !out->failed);
        ASSERT_EQ(out->image.xyz.size(), 24u * 24u);
    }
    EXPECT_EQ(one.image.samples, many.image.samples) << "every pixel takes its samples whatever the threads";
    // One thread hands out its work in a fixed order: the same sums in the
    // same order, bit for bit. Exact on purpose: both renders run in this
    // process on this processor, so whatever its rounding, it rounds them
    // alike; a tolerance would let a thread-dependent draw through.
    EXPECT_EQ(std::memcmp(one.image.xyz.data(), again.image.xyz.data(), one.image.xyz.size() * sizeof(float3)), 0);

    // Another order of 32 float additions moves a value by a few units in
    // its last place; a sample lost, taken twice or drawn from other numbers
    // moves it by the noise, percents at these counts.
    double const mean = one.image.meanY(0, 0, 24, 24);
    ASSERT_GT(mean, 0.0);
    int worst = -1;
    double worstDifference = 0.0;
    for (std::size_t i = 0; i < one.image.xyz.size(); ++i) {
        float3 const a = one.image.xyz[i];
        float3 const b = many.image.xyz[i];
        for (auto [u, v] : {std::pair{a.x, b.x}, std::pair{a.y, b.y}, std::pair{a.z, b.z}}) {
            double const d = std::fabs(double(u) - double(v)) / (std::fabs(double(u)) + 1e-3 * mean);
            if (d > worstDifference) {
                worstDifference = d;
                worst = int(i);
            }
        }
    }
    std::printf("largest relative difference, one against six threads: %.3g\n", worstDifference);
    EXPECT_LT(worstDifference, 1e-4) << "pixel " << worst;
}

} // namespace
