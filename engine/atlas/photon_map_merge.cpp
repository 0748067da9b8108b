// The photon map of each iteration: the photons the workers' light paths
// stored, merged into one searchable map on the render thread while the
// workers sleep. The map an iteration searches therefore holds exactly the
// photons of the iteration before it.

#include "engine/solvers/tiki.h"

namespace tq::quelt {

void Tiki::createPhotonMapFromMerging()
{
    unsigned long long total = 0;
    for (TikiThread const& worker : pool.workers)
        total += worker.photons.size;

    // Without room for the merged photons no map is built: searches find
    // nothing this iteration, and the lists are emptied all the same so
    // that the next iteration starts afresh.
    bool const room = photonMap.createNumPhotons(total);
    unsigned long long offset = 0;
    for (TikiThread& worker : pool.workers) {
        if (room && photonMap.copyPhotons(worker.photons, offset))
            offset += worker.photons.size;
        worker.photons.size = 0;
    }
    if (room)
        photonMap.create(false, maxCausticRadius, false);
}

} // namespace tq::quelt
