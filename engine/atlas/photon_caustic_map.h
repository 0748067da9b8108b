#pragma once

// The caustic photons of one iteration, searchable by disc: positions in a
// compact array of their own that the search reads, the rest of each photon
// beside it at the same index.

#include "engine/atlas/nearest_search_max_radius.h"
#include "engine/atlas/photon_caustic.h"

#include <cstdint>

namespace tq::quelt {

class PhotonCausticMap : public NearestSearchMaxRadius {
public:
    // Recreates both arrays with n elements each. False when they cannot be
    // had: both arrays and the search are then empty, and searches find
    // nothing.
    bool createNumPhotons(unsigned long long n);
    // Photon i of the list goes to element offset + i. False, copying
    // nothing, when the list does not fit the arrays there.
    bool copyPhotons(Vector<PhotonCaustic, true> const& photons, unsigned long long offset);
    // Frees the search and both arrays first when `discardPhotons` is set,
    // then builds the search over `positions`.
    void create(bool log, float radius, bool discardPhotons);
    void findNearestsInDiscRadius(unsigned* ids, unsigned& count, double3 const& position, float3 const& normal,
                                  float radius, float maxPlaneDistance, unsigned* passed = nullptr) const
    {
        findNearestsInDisc(ids, count, position, normal, radius, maxPlaneDistance, passed);
    }

    // Photon i: its data record and its position.
    PhotonCaustic photon(std::uint32_t i) const noexcept
    {
        PhotonCausticData const& d = data.data[i];
        return PhotonCaustic{d.power, d.direction, d.facingNormal, d.geometricNormal, positions.data[i]};
    }

    Vector<PhotonCausticData, true> data;
    Vector<float3, true> positions;
};

} // namespace tq::quelt
