// The guiding manager's records for a render, the workers' directional
// cells, the region records' atomic updates and the merge sequence.

#include "engine/atlas/guiding_manager.h"

#include "core/system/tq_logging.h"
#include "engine/base/emitter.h"

#include <cmath>
#include <cstring>

namespace tq::quelt::guiding {

// ---- Records --------------------------------------------------------------------------

void QuadTreeFullDepth::sumLevels() noexcept
{
    // Runs from level 8 to level 0, because a level can be summed only after the one below it is
    // complete. The decrement inside the condition lets the unsigned counter stop after 0.
    for (std::uint32_t level = kDepth; level-- > 0;) {
        std::uint32_t const side = 1u << level;
        DirectionalContribution* parents = nodes.data + levelStart(level);
        DirectionalContribution const* children = nodes.data + levelStart(level + 1);
        std::uint32_t const childSide = side * 2;
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                // Points at the upper-left child (2x, 2y). For x = 1, y = 0 at level 1, childSide
                // is 4, so the children are entries 2, 3, 6 and 7.
                DirectionalContribution const* c = children + std::size_t(2 * y) * childSide + 2 * x;
                DirectionalContribution sum = c[0];
                sum += c[1];
                sum += c[childSide];
                sum += c[childSide + 1];
                parents[std::size_t(y) * side + x] = sum;
            }
        }
    }
}

void ViewportRegion::count(bool primary, std::uint32_t emitter) noexcept
{
    std::atomic<std::uint32_t>& counter = (primary ? countsPrimary : countsDeeper)[emitter];
    std::uint32_t value = counter.load(std::memory_order_relaxed);
    // A failed exchange reloads value, so the limit is tested again against what another worker
    // just stored. The counter therefore never passes kCountLimit and never wraps to 0.
    while (value < kCountLimit && !counter.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) {
    }
}

void ViewportRegion::see(bool primary, std::uint32_t emitter) noexcept
{
    if (emitter >= kMaxRegionEmitters)
        return;
    (primary ? seenPrimary : seenDeeper).fetch_or(1ull << emitter, std::memory_order_relaxed);
}

// Sizes its cells from the manager's sun records, so Manager::create has to run first, and again
// before this whenever the number of suns changes.
bool ThreadData::create(Manager const& owner)
{
    manager = &owner;
    std::uint64_t const suns = owner.directionalEmitters.size;
    if (!emitters.create(suns))
        return false;
    for (DirectionalEmitterContribution& cells : emitters) {
        if (!cells.create(kDiskCells)) {
            // Drops the sets already created, so a failure leaves no partly filled list.
            emitters.free();
            return false;
        }
        std::memset(static_cast<void*>(cells.data), 0, sizeof(DirectionalContribution) * kDiskCells);
    }
    return true;
}

// ---- The manager ----------------------------------------------------------------------

bool Manager::create(uint2 res, Vector<InstanceEmitterData, false> const& emitters, bool directional,
                     bool directLight, bool directAperture, bool roulette)
{
    resolution = res;
    threads.free();
    regions.free();
    directionalEmitters.free();
    directionalOfEmitter.free();
    roulettePixels.free();
    flags = 0;

    // Leaves the manager without guiding: the records are released and flags is 0, so no switch
    // claims a table that is not there.
    auto const fail = [this] {
        logError("Cannot allocate the guiding records of the Atlas integrator.");
        directionalEmitters.free();
        directionalOfEmitter.free();
        roulettePixels.free();
        regions.free();
        flags = 0;
        return false;
    };

    // Only suns are guided: a directional light's paths start uniformly.
    std::uint64_t const listed = emitters.size;
    if (!directionalOfEmitter.create(listed))
        return fail();
    std::uint32_t suns = 0;
    for (std::uint64_t i = 0; i < listed; ++i) {
        Emitter const* emitter = emitters[i].emitter;
        bool const sun = directional && emitter != nullptr && emitter->onIsSun();
        // Suns are numbered densely in list order: a list of sun, lamp, sun gives 0, kNone, 1. The
        // value indexes directionalEmitters.
        directionalOfEmitter[i] = sun ? suns++ : kNone;
    }
    if (suns != 0 && !directionalEmitters.create(suns))
        return fail();

    if (roulette) {
        flags = kRoulette;
        // Widened before the multiplication, so a large image cannot overflow 32 bits.
        std::uint64_t const pixels = std::uint64_t(res.x) * res.y;
        if (!roulettePixels.create(pixels))
            return fail();
        std::memset(static_cast<void*>(roulettePixels.data), 0, sizeof(RoulettePixel) * pixels);
    }

    // One region more than needed per row and column when the side is a
    // multiple of 8: a raster position on the far edge still has one.
    regionsPerRow = (res.x + kRegionPixels) / kRegionPixels;
    // With more than 64 emitters the grid stays empty and its flags unset, and regionAt then
    // returns null everywhere.
    if ((directLight || directAperture) && listed <= kMaxRegionEmitters) {
        std::uint32_t const rows = (res.y + kRegionPixels) / kRegionPixels;
        if (!regions.create(std::uint64_t(regionsPerRow) * rows))
            return fail();
        // Set only after the grid exists, so either of these bits implies that regions is filled.
        flags |= (directLight ? kDirectLight : 0u) | (directAperture ? kDirectAperture : 0u);
    }
    emitterCount = static_cast<std::uint32_t>(listed);
    return true;
}

// Must follow create, which frees this table. Entries stay null until a worker's data is entered,
// and mergeDirectional skips null ones.
bool Manager::createThreads(unsigned int count)
{
    if (!threads.create(count))
        return false;
    for (unsigned int i = 0; i < count; ++i)
        threads[i] = nullptr;
    return true;
}

ViewportRegion* Manager::regionAt(float x, float y) noexcept
{
    // The negated comparisons also turn away NaN, which would otherwise reach the integer
    // conversion.
    if (regions.size == 0 || !(x >= 0.0f) || !(y >= 0.0f))
        return nullptr;
    auto const column = static_cast<std::uint64_t>(std::floor(x)) / kRegionPixels;
    auto const row = static_cast<std::uint64_t>(std::floor(y)) / kRegionPixels;
    // Without this test a column past the edge would land in the next row: with 101 regions per
    // row, column 101 of row 0 is index 101, the first region of row 1. Rows past the end are
    // caught by the size test.
    if (column >= regionsPerRow)
        return nullptr;
    std::uint64_t const index = row * regionsPerRow + column;
    return index < regions.size ? &regions[index] : nullptr;
}

// Reads and rewrites records that workers use without locks, so no worker may be running during
// the call.
void Manager::merge(Rng& rng, unsigned int iteration)
{
    mergeDirectional(iteration);
    mergeViewportDL(rng, iteration);
    updateRouletteData(iteration);
}

} // namespace tq::quelt::guiding
