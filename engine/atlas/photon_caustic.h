#pragma once

// A caustic photon: where a light path landed on a rough surface after
// smooth bounces, with what power and from where. The light-side tracing
// appends them to a list per worker; between iterations the lists are merged
// into the photon map that camera-side vertices gather from.

#include "core/containers/quelt_small_types.h"

#include <type_traits>

namespace tq::quelt {

struct PhotonCaustic {
    // CIE XYZ: the light path's throughput at the hit weighted by the XYZ
    // weights of the path's wavelengths.
    float3 power;
    // Unit direction from the hit back towards the previous vertex.
    float3 direction;
    // The surface normal at the hit, turned to face the arriving ray.
    float3 facingNormal;
    // The geometric normal as the surface defines it (not turned).
    float3 geometricNormal;
    // The hit point.
    float3 position;
};

// Everything of a photon but its position. The map keeps these apart from
// the positions so that the neighbour search reads only a compact array.
struct PhotonCausticData {
    float3 power;
    float3 direction;
    float3 facingNormal;
    float3 geometricNormal;
};

static_assert(std::is_trivially_copyable_v<PhotonCaustic> && sizeof(PhotonCaustic) == 60);
static_assert(std::is_trivially_copyable_v<PhotonCausticData> && sizeof(PhotonCausticData) == 48);

} // namespace tq::quelt
