// Direct-light guiding by image regions: between iterations every region's
// active emitter masks are drawn anew from what its vertices have seen, how
// often each emitter was tried there, and what its neighbours have seen.

#include "engine/atlas/guiding_manager.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::guiding {

namespace {

constexpr double kUnit32 = 2.3283064365386963e-10; // 2^-32
// An emitter tried fewer than kFreeTries * 64 times in a region stays a
// candidate; after that its chance falls by 1/8 for every doubling of the
// tries, to kMinChance; next to a region where it got through, a chance
// below kNeighbourBelow is raised by kNeighbourBonus.
constexpr double kTriesScale = 1.0 / 64.0;
constexpr double kFreeTries = 8.0;
constexpr double kChanceStart = 1.125;
constexpr double kChancePerDoubling = 0.125;
constexpr double kMinChance = 0.0625;
constexpr double kNeighbourBelow = 0.5;
constexpr double kNeighbourBonus = 0.125;

std::uint64_t newActive(std::uint32_t emitterCount, std::uint64_t seen, std::uint64_t neighbours,
                        std::atomic<std::uint32_t> const* counts, double u)
{
    std::uint64_t active = 0;
    for (std::uint32_t e = 0; e < emitterCount && e < kMaxRegionEmitters; ++e) {
        std::uint64_t const bit = 1ull << e;
        if (seen & bit) {
            active |= bit;
            continue;
        }
        double const chance = regionChance(counts[e].load(std::memory_order_relaxed), (neighbours & bit) != 0);
        if (chance >= u)
            active |= bit;
    }
    // Bits past the emitters are copied as they are seen.
    if (emitterCount < kMaxRegionEmitters) {
        std::uint64_t const above = ~0ull << emitterCount;
        active |= seen & above;
    }
    return active;
}

} // namespace

double regionChance(std::uint32_t tries, bool neighbourSaw)
{
    double const x = double(tries) * kTriesScale;
    double p = x < kFreeTries ? 1.0 : std::max(kChanceStart - std::log2(x) * kChancePerDoubling, kMinChance);
    if (neighbourSaw && p < kNeighbourBelow)
        p = std::min(p + kNeighbourBonus, 1.0);
    return p;
}

void Manager::mergeViewportDL(Rng& rng, unsigned int /*iteration*/)
{
    if (regions.size == 0 || regionsPerRow == 0)
        return;
    // One number for every region and emitter of this merge.
    double const u = double(rng.next()) * kUnit32;
    auto const rows = static_cast<std::uint32_t>(regions.size / regionsPerRow);
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t column = 0; column < regionsPerRow; ++column) {
            ViewportRegion& region = regions[std::size_t(row) * regionsPerRow + column];
            // A border region counts as next to one that saw every emitter.
            std::uint64_t aroundPrimary = ~0ull;
            std::uint64_t aroundDeeper = ~0ull;
            bool const inner = column != 0 && column + 1 != regionsPerRow && row != 0 && row + 1 != rows;
            if (inner) {
                aroundPrimary = 0;
                aroundDeeper = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0)
                            continue;
                        ViewportRegion const& n = regions[std::size_t(row + dy) * regionsPerRow + (column + dx)];
                        aroundPrimary |= n.seenPrimary.load(std::memory_order_relaxed);
                        aroundDeeper |= n.seenDeeper.load(std::memory_order_relaxed);
                    }
                }
            }
            std::uint64_t const seenPrimary = region.seenPrimary.load(std::memory_order_relaxed);
            std::uint64_t const seenDeeper = region.seenDeeper.load(std::memory_order_relaxed);
            region.activePrimary = newActive(emitterCount, seenPrimary, aroundPrimary, region.countsPrimary, u);
            region.activeDeeper = newActive(emitterCount, seenDeeper, aroundDeeper, region.countsDeeper, u);
        }
    }
}

} // namespace tq::quelt::guiding
