// A surface without tangent data of its own takes its object's x axis as the
// tangent, so that anisotropic and textured shading keeps a fixed direction
// on the object however the instance is turned.

#include "engine/base/intersector.h"

#include <cmath>

namespace tq::quelt {

float4 Surface::onComputeTangent(Impact const&, Matrix4d const& matrix, std::uint32_t) const
{
    // The first column: where the instance sends the object's x axis.
    double const x = matrix.m[0][0];
    double const y = matrix.m[1][0];
    double const z = matrix.m[2][0];
    double const lengthSquared = x * x + y * y + z * z;
    // A transform that collapses x has no direction to offer; any unit
    // tangent will do.
    if (lengthSquared < 1e-16)
        return float4{1.f, 0.f, 0.f, 1.f};
    double const length = std::sqrt(lengthSquared);
    return float4{float(x / length), float(y / length), float(z / length), 1.f};
}

} // namespace tq::quelt
