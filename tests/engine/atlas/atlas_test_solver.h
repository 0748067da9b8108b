#pragma once

// An Atlas solver on a kit's finished scene, ready to trace by hand: one
// worker with its trees, one wavelength set under which every colour is its
// grey mean, and the worker's sampler drawing plain numbers from a seed.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/scene_kit.h"

#include "engine/solvers/tiki.h"

#include <cstdint>
#include <memory>

namespace atlas_test {

// Null when the worker or the wavelength set could not be made.
inline std::unique_ptr<tq::quelt::Tiki> oneWorkerTiki(scene_kit::Kit& kit, std::uint64_t seed)
{
    auto tiki = std::make_unique<tq::quelt::Tiki>(kit.beauty);
    tiki->initialize(kit.scene().view());
    tiki->onCreateThreads(1);
    if (tiki->pool.workers.size != 1 || !tiki->spectralTable.create(1))
        return nullptr;
    tiki->spectralTable[0] = flatSpectra();
    tq::quelt::LdsSystemTiki2::Sampler& s = tiki->pool.workers[0].sampler;
    s.useTable = false;
    s.rng.seed(seed, 1);
    return tiki;
}

} // namespace atlas_test
