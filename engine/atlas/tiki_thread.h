#pragma once

// One worker of the Atlas integrator: the old-style image worker (its thread,
// wake-up semaphore, share slot, floating-point state and job) plus what the
// integrator keeps per worker. The solver gives every worker a band of image
// rows once per render; every iteration's job starts again from that band.
//
// The pool builds the records in place and never moves them while it lives,
// so per-worker state may be pointed into.

#include "engine/atlas/guiding_manager.h"
#include "engine/atlas/importance_tree.h"
#include "engine/atlas/lds_system_tiki2.h"
#include "engine/atlas/photon_caustic.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/standard_random_manager.h"
#include "engine/atlas/tree_connection.h"
#include "engine/atlas/visibility_path.h"
#include "engine/threads/types_old.h"

#include <cstdint>

namespace tq::quelt {

class TikiThread : public ThreadImageOld {
public:
    TikiThread() = default;
    // Joins the thread when it still runs, before anything it reads goes.
    ~TikiThread() override;

    // Sets the record up for a render: both vertex trees with 512 vertices
    // and `contextSlot` bytes of material-context arena per vertex (at
    // least the trees' default), the light side's aperture scale, the
    // visibility path's steps with the camera side's vacuum as its outside,
    // and the guiding accumulators, entered in the manager's worker table at
    // this worker's index; the tracing state starts empty. False, with an
    // error logged, when memory runs out.
    bool create(guiding::Manager& manager, float apertureScale = 1.f,
                std::uint32_t contextSlot = ImportanceTree::kContextSlotBytes);

    // The band every iteration's job starts from: columns and rows
    // [bandOrigin, bandOrigin + bandSize).
    uint2 bandOrigin{0, 0};
    uint2 bandSize{0, 0};
    // Samples taken in the current pool run; written by the worker alone
    // while the run lasts, read by the solver once every worker is idle.
    std::uint32_t passSamples = 0;

    ImportanceTree importanceTree;
    RadianceTree radianceTree;
    // The branch being traced: the tracing of either tree builds the next
    // one here before it follows it.
    NodeBranch branch;
    // Directional guiding of the sample's light path: the guided emitter's
    // record (all ones: none), the start-disk cell of 512 x 512, the
    // emission pair used, the cell's relative density, the largest
    // camera-connection weight found, and this worker's counter of the cell.
    std::uint32_t directionalEmitterIndex = noRecordNumber;
    std::uint32_t directionalCell = 0;
    double2 directionalPosition{0.0, 0.0};
    double directionalPdf = 1.0;
    float directionalWeightMax = 0.f;
    guiding::DirectionalContribution* directionalRecord = nullptr;
    // Roulette guiding of the sample: the record of its pixel (null when
    // roulette guiding is off) and the smallest depth of a camera-side
    // vertex that contributed (all ones: none yet).
    guiding::RoulettePixel* roulettePixel = nullptr;
    std::uint32_t rouletteDepthMin = noRecordNumber;
    // The scratch connection of direct lighting and of the joins of the
    // trees, and the record of its shadow-ray test.
    TreeConnection connection;
    VisibilityPath visibilityPath;
    guiding::ThreadData guidingData;
    LdsSystemTiki2::Sampler sampler;
    StandardRandomManager randoms;
    // Caustic photons the worker's light paths stored this iteration; the
    // merge after it empties the list and keeps its storage.
    Vector<PhotonCaustic, true> photons;
};

} // namespace tq::quelt
