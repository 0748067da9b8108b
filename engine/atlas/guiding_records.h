#pragma once

// The records the Atlas integrator learns its guiding from: per disk cell of
// a sun the light paths started there and how useful they were, per image
// region of 8 x 8 pixels and emitter whether direct light got through, per
// pixel the shallowest depth at which samples contributed. Workers record
// during an iteration; the render thread merges between iterations.

#include "core/containers/quelt_arrays.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt::guiding {

// The 512 x 512 cells of a sun's start disk (the concentric map's square).
inline constexpr std::uint32_t kDiskCellsPerSide = 512;
inline constexpr std::uint32_t kDiskCells = kDiskCellsPerSide * kDiskCellsPerSide;
// Region guiding keeps one bit per emitter in a 64-bit mask.
inline constexpr std::uint32_t kMaxRegionEmitters = 64;
inline constexpr std::uint32_t kRegionPixels = 8; // a region's side

struct DirectionalContribution {
    float weight = 0.0f; // sum of the paths' largest camera-connection weights
    float count = 0.0f;  // paths started in the cell

    DirectionalContribution& operator+=(DirectionalContribution const& o) noexcept
    {
        weight += o.weight;
        count += o.count;
        return *this;
    }
};

// One worker's cells of one sun, row-major; accumulated over the render.
using DirectionalEmitterContribution = Vector<DirectionalContribution, true>;

// A complete quadtree over the disk cells: level L (0 to 9) holds 2^L x 2^L
// nodes row-major from node (4^L - 1) / 3; the leaves are the cells; an
// inner node holds the sum of its four children.
class QuadTreeFullDepth {
public:
    static constexpr std::uint32_t kDepth = 9;
    static constexpr std::uint32_t kNodes = 349525; // (4^10 - 1) / 3

    static constexpr std::uint32_t levelStart(std::uint32_t level) noexcept { return ((1u << (2 * level)) - 1) / 3; }

    bool create() { return nodes.create(kNodes); }
    DirectionalContribution* leaves() noexcept { return nodes.data + levelStart(kDepth); }
    DirectionalContribution const& node(std::uint32_t level, std::uint32_t x, std::uint32_t y) const noexcept
    {
        return nodes[levelStart(level) + (std::size_t(y) << level) + x];
    }
    // Fills levels 8 down to 0 from the leaves.
    void sumLevels() noexcept;

    Vector<DirectionalContribution, true> nodes;
};

// One region of 8 x 8 pixels. Several workers record into a region at
// once: every change is one relaxed atomic read-modify-write.
struct ViewportRegion {
    static constexpr std::uint32_t kCountLimit = 65535;

    // An evaluation with a contribution from emitter e; the count stops at
    // kCountLimit.
    void count(bool primary, std::uint32_t emitter) noexcept;
    // Direct light of emitter e reached a vertex of the class.
    void see(bool primary, std::uint32_t emitter) noexcept;

    std::atomic<std::uint32_t> countsPrimary[kMaxRegionEmitters] = {};
    std::atomic<std::uint32_t> countsDeeper[kMaxRegionEmitters] = {};
    std::atomic<std::uint64_t> seenPrimary{0};
    std::atomic<std::uint64_t> seenDeeper{0};
    // The emitters direct lighting may choose; read during an iteration,
    // written by the merge alone.
    std::uint64_t activePrimary = ~0ull;
    std::uint64_t activeDeeper = ~0ull;
    float apertureWeightMax = 0.0f;
};

struct RoulettePixel {
    static constexpr std::uint16_t kSampleLimit = 60000;

    // One contributing sample whose shallowest contribution was at `depth`;
    // the record stops counting at kSampleLimit samples.
    void add(std::uint32_t depth) noexcept
    {
        if (sampleCount < kSampleLimit) {
            depthSum += float(depth);
            ++sampleCount;
        }
    }

    float depthSum = 0.0f;
    std::uint16_t sampleCount = 0;
    // 16 x the smoothed block average depth (four fraction bits), at most 255.
    std::uint8_t roulette = 0;
};

} // namespace tq::quelt::guiding
