// Oriented boxes of point buffers. The smallest-box fit runs once per proxy
// fit on at most 128 points (target: under 10 ms); the covariance box takes
// the large sets (target: a million points in under 50 ms).

#include "quelt_sdk/handles/obb.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// An ellipsoidal cloud, turned off the coordinate axes.
std::vector<std::array<float, 3>> cloud(std::size_t n)
{
    std::uint32_t s = 0x9e3779b9u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s >> 8) * 0x1.0p-24f * 2.f - 1.f;
    };
    std::vector<std::array<float, 3>> points;
    points.reserve(n);
    while (points.size() < n) {
        float const x = next(), y = next(), z = next();
        if (x * x + y * y + z * z > 1.f)
            continue;
        float const a = 3.f * x, b = 1.5f * y, c = 0.5f * z;
        points.push_back({0.8f * a - 0.6f * b, 0.6f * a + 0.8f * b + 0.3f * c, c - 0.3f * b});
    }
    return points;
}

tq::BufRef view(std::vector<std::array<float, 3>>& points)
{
    tq::BufRef b;
    b.ptr = points.data();
    b.type = tq::DataType::Pos3f;
    b.count = points.size();
    return b;
}

void BM_ComputeObbSmallest(benchmark::State& state)
{
    auto points = cloud(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tq::quelt_sdk::computeObb(view(points), 128));
}
BENCHMARK(BM_ComputeObbSmallest)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_ComputeObbContainer(benchmark::State& state)
{
    auto points = cloud(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tq::quelt_sdk::computeObb(view(points), 0));
}
BENCHMARK(BM_ComputeObbContainer)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
