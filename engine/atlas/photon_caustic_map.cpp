// Filling the photon map from the workers' lists and building its search.

#include "engine/atlas/photon_caustic_map.h"

namespace tq::quelt {

bool PhotonCausticMap::createNumPhotons(unsigned long long n)
{
    // The search refers to the old positions: it goes with them.
    NearestSearchMaxRadius::free();
    if (positions.create(n) && data.create(n))
        return true;
    positions.free();
    data.free();
    return false;
}

bool PhotonCausticMap::copyPhotons(Vector<PhotonCaustic, true> const& photons, unsigned long long offset)
{
    std::uint64_t const n = photons.size;
    if (offset > positions.size || n > positions.size - offset || positions.size != data.size)
        return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        PhotonCaustic const& p = photons.data[i];
        positions.data[offset + i] = p.position;
        data.data[offset + i] = PhotonCausticData{p.power, p.direction, p.facingNormal, p.geometricNormal};
    }
    return true;
}

void PhotonCausticMap::create(bool log, float r, bool discardPhotons)
{
    if (discardPhotons) {
        NearestSearchMaxRadius::free();
        positions.free();
        data.free();
    }
    points = &positions;
    NearestSearchMaxRadius::create(log, r);
}

} // namespace tq::quelt
