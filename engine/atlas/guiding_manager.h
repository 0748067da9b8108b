#pragma once

// What the Atlas integrator learns while it renders, and the merges that
// turn it into sampling decisions between iterations:
// - directional guiding: for each sun, a distribution over the disk its
//   light paths start from, favouring cells whose paths reached the camera;
// - direct-light guiding: per image region of 8 x 8 pixels, the emitters
//   direct lighting may choose, leaving out those that never got through
//   there with a chance that grows with the times they were tried;
// - roulette guiding: per pixel the average shallowest depth at which its
//   samples contribute, smoothed over blocks of pixels.
//
// Workers write their own directional cells, the record of the pixel they
// sample and (atomically) the regions' counters and seen masks; `merge`
// runs on the render thread while every worker sleeps.

#include "core/containers/quelt_arrays.h"
#include "core/math/tq_cdf.h"
#include "engine/atlas/guiding_records.h"
#include "engine/base/render_data.h"
#include "engine/images/rng.h"

#include <cstdint>

namespace tq::quelt::guiding {

class Manager;

// The chance that direct lighting in a region keeps an emitter it has tried
// `tries` times there without getting through: 1 below 512 tries, then
// 1.125 - log2(tries / 64) / 8 down to 1/16; raised by 1/8 (while below
// 1/2) when a neighbouring region saw the emitter.
double regionChance(std::uint32_t tries, bool neighbourSaw);

// One worker's directional cells, one set per sun of the manager.
class ThreadData {
public:
    // Zeroed cells for every sun of the manager. False when memory runs out.
    bool create(Manager const& owner);

    Manager const* manager = nullptr; // not owned
    Vector<DirectionalEmitterContribution, false> emitters;
};

// The start-disk distribution of one sun.
class DirectionalEmitter {
public:
    // A path count every node of the tree's levels must reach before the
    // level shapes the distribution.
    static constexpr float kMinPaths = 16.0f;

    // The table from the tree's nodes of level `depth`: each node's cells get
    // its average path weight blended with 1 (weight depth / 9), never below
    // 1 / (depth + 1)^2.
    bool updateCdf(QuadTreeFullDepth const& tree, unsigned int depth);
    // The density, relative to uniform, of the cell through which the
    // segment from the emitter point to the receiver crosses the start disk
    // (through `center`, perpendicular to the direction towards it); 1 while
    // the table is not in use.
    double computePdf(double3 const& emitterPoint, double3 const& receiverPoint, double3 const& center,
                      double inverseRadius) const;

    CdfValuesFloat cdf;
    bool active = false;
};

class Manager {
public:
    enum Flags : std::uint32_t {
        kDirectLight = 1,
        kDirectAperture = 2,
        kRoulette = 16,
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Starts a render: the records of the previous one go. Suns (emitters
    // answering onIsSun) get a disk distribution each with the directional
    // switch; the region grid needs the direct-light or direct-aperture
    // switch and at most 64 emitters; roulette records need their switch.
    // False when memory runs out (logged).
    bool create(uint2 resolution, Vector<InstanceEmitterData, false> const& emitters, bool directional,
                bool directLight, bool directAperture, bool roulette);
    // `count` empty entries of the worker table.
    bool createThreads(unsigned int count);

    // After an iteration that does not end the render: the three merges in
    // order, with the render loop's generator and the completed iterations.
    void merge(Rng& rng, unsigned int iteration);
    void mergeDirectional(unsigned int iteration);
    void mergeViewportDL(Rng& rng, unsigned int iteration);
    void updateRouletteData(unsigned int iteration);

    // The record of the emitter at `listIndex` of the scene's emitter list;
    // kNone when it is not a guided sun.
    std::uint32_t directionalRecordOf(std::uint32_t listIndex) const noexcept
    {
        return listIndex < directionalOfEmitter.size ? directionalOfEmitter[listIndex] : kNone;
    }
    // The region of the raster position, or null outside the grid.
    ViewportRegion* regionAt(float x, float y) noexcept;

    Vector<DirectionalEmitter, false> directionalEmitters;
    // Scene emitter list index -> directional record (kNone: none).
    Vector<std::uint32_t, true> directionalOfEmitter;
    Vector<RoulettePixel, true> roulettePixels;
    Vector<ViewportRegion, false> regions;
    std::uint32_t regionsPerRow = 0;
    uint2 resolution{0, 0};
    std::uint32_t emitterCount = 0;
    std::uint32_t flags = 0;
    Vector<ThreadData const*, true> threads;

private:
    // The developer image of the roulette values as they are now.
    void writeRouletteImage(unsigned int iteration) const;
};

} // namespace tq::quelt::guiding
