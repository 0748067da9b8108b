// Directional guiding of suns: the merge of the workers' disk cells into a
// quadtree, the choice of the depth the path counts support, the cell table
// built from it, and the density of a light path through a disk point.

#include "engine/atlas/guiding_manager.h"

#include "engine/base/tangent_frame.h"
#include "engine/util/math_constants.h"
#include "engine/threads/checker_handover.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace tq::quelt::guiding {

namespace {

// Below this a node has no average.
constexpr float kMinCount = 1e-24f;
constexpr float kNinth = 0.11111111f;
// Levels 0 to 2 must all be supported before the table is used at all.
constexpr std::uint32_t kFirstShapingLevel = 3;
// Cells per task of the merge's sum: every worker's table is megabytes, and
// the sum runs while the workers wait for the next iteration.
constexpr std::uint32_t kMergeGrain = 16384;

bool levelSupported(QuadTreeFullDepth const& tree, std::uint32_t level)
{
    std::uint32_t const side = 1u << level;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            if (tree.node(level, x, y).count < DirectionalEmitter::kMinPaths)
                return false;
        }
    }
    return true;
}

double dot3(double3 a, double3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double3 minus(double3 a, double3 b)
{
    return double3{a.x - b.x, a.y - b.y, a.z - b.z};
}

} // namespace

void Manager::mergeDirectional(unsigned int /*iteration*/)
{
    if (directionalEmitters.size == 0)
        return;
    QuadTreeFullDepth tree;
    if (!tree.create())
        return;
    for (std::uint64_t e = 0; e < directionalEmitters.size; ++e) {
        DirectionalContribution* leaves = tree.leaves();
        // Each cell adds the workers in index order, as one loop would.
        CheckerHandOver handOver;
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, kDiskCells, kMergeGrain),
                          handOver.body([&](auto const& cells) {
            std::fill(leaves + cells.begin(), leaves + cells.end(), DirectionalContribution{});
            for (ThreadData const* thread : threads) {
                if (thread == nullptr || e >= thread->emitters.size)
                    continue;
                DirectionalContribution const* own = thread->emitters[e].data;
                for (std::uint32_t i = cells.begin(); i < cells.end(); ++i)
                    leaves[i] += own[i];
            }
        }));
        handOver.joined();
        tree.sumLevels();

        DirectionalEmitter& record = directionalEmitters[e];
        bool supported = true;
        for (std::uint32_t level = 0; level < kFirstShapingLevel && supported; ++level)
            supported = levelSupported(tree, level);
        if (!supported) {
            record.active = false;
            continue;
        }
        std::uint32_t depth = QuadTreeFullDepth::kDepth;
        for (std::uint32_t level = kFirstShapingLevel; level <= QuadTreeFullDepth::kDepth; ++level) {
            if (!levelSupported(tree, level)) {
                depth = level - 1;
                break;
            }
        }
        record.active = record.updateCdf(tree, depth);
    }
}

bool DirectionalEmitter::updateCdf(QuadTreeFullDepth const& tree, unsigned int depth)
{
    float const blend = float(depth) * kNinth;
    auto const floor = static_cast<float>(1.0 / (double(depth + 1) * double(depth + 1)));
    PdfValuesDouble pdf;
    if (!pdf.create(kDiskCells))
        return false;
    std::uint32_t const side = 1u << depth;
    std::uint32_t const cellsPerNode = kDiskCellsPerSide >> depth;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            DirectionalContribution const& node = tree.node(depth, x, y);
            float const mean = node.count >= kMinCount ? node.weight / node.count : 0.0f;
            double const value = std::max((mean - 1.0f) * blend + 1.0f, floor);
            for (std::uint32_t row = y * cellsPerNode; row < (y + 1) * cellsPerNode; ++row) {
                double* out = pdf.data + std::size_t(row) * kDiskCellsPerSide + x * cellsPerNode;
                std::fill(out, out + cellsPerNode, value);
            }
        }
    }
    return cdf.createFromPdf(pdf);
}

double DirectionalEmitter::computePdf(double3 const& emitterPoint, double3 const& receiverPoint,
                                      double3 const& center, double inverseRadius) const
{
    if (!active)
        return 1.0;
    // The start disk's frame, built as the sun builds it when it samples.
    double3 axis = minus(center, emitterPoint);
    double const length = std::sqrt(dot3(axis, axis));
    if (!(length > 0.0))
        return 1.0;
    axis = double3{axis.x / length, axis.y / length, axis.z / length};
    TangentFrame const frame(float3{float(axis.x), float(axis.y), float(axis.z)});
    double3 const n = widen(frame.normal);
    double3 const t = widen(frame.tangent);
    double3 const b = widen(frame.bitangent);

    // Where the segment crosses the disk's plane, in disk radii.
    double3 const a = minus(emitterPoint, center);
    double3 const r = minus(receiverPoint, center);
    double const an = dot3(a, n);
    double const s = an / (an - dot3(r, n));
    double const x = inverseRadius * ((1.0 - s) * dot3(a, t) + s * dot3(r, t));
    double const y = inverseRadius * ((1.0 - s) * dot3(a, b) + s * dot3(r, b));

    // The concentric map backwards: disk point to square point.
    double phi = std::atan2(y, x);
    if (phi < -quarterPi)
        phi += 2.0 * pi;
    double const c = std::cos(phi);
    double const sn = std::sin(phi);
    double const radius = std::abs(c) > std::abs(sn) ? x / c : y / sn;
    double const q = 4.0 * phi / pi;
    double sx = 0.0;
    double sy = 0.0;
    if (phi < quarterPi) {
        sx = radius;
        sy = q * radius;
    } else if (phi < 3.0 * quarterPi) {
        sx = (2.0 - q) * radius;
        sy = radius;
    } else if (phi < 5.0 * quarterPi) {
        sx = -radius;
        sy = -(q - 4.0) * radius;
    } else {
        sx = -(6.0 - q) * radius;
        sy = -radius;
    }
    constexpr double kHalf = kDiskCellsPerSide / 2;
    auto const cellOf = [](double v) {
        double const cell = std::trunc(v * kHalf + kHalf);
        // NaN (a segment parallel to the disk) lands on cell 0.
        return static_cast<std::uint32_t>(std::clamp(cell == cell ? cell : 0.0, 0.0, kHalf * 2 - 1));
    };
    std::uint32_t const cell = cellOf(sy) * kDiskCellsPerSide + cellOf(sx);
    if (cdf.cdf.size < kDiskCells)
        return 1.0;
    double const before = cell == 0 ? 0.0 : double(cdf.cdf[cell - 1]);
    return (double(cdf.cdf[cell]) - before) * kDiskCells;
}

} // namespace tq::quelt::guiding
