#include "engine/base/tangent_frame.h"

#include <cmath>

namespace tq::quelt {

TangentFrame::TangentFrame(float3 n, float3 t) noexcept : TangentFrame(n, float4{t.x, t.y, t.z, 1.f}) {}

void TangentFrame::sphericalToCartesian(double3& out, double cosTheta, double sinTheta, double cosPhi,
                                        double sinPhi) const noexcept
{
    double const a = sinTheta * cosPhi;
    double const b = sinTheta * sinPhi;
    double3 const v{double(normal.x) * cosTheta + double(tangent.x) * a + double(bitangent.x) * b,
                    double(normal.y) * cosTheta + double(tangent.y) * a + double(bitangent.y) * b,
                    double(normal.z) * cosTheta + double(tangent.z) * a + double(bitangent.z) * b};
    double const length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero sum (only a zero-normal frame sampled at the pole gives one)
    // stays zero rather than becoming NaN.
    if (length > 0.0)
        out = double3{v.x / length, v.y / length, v.z / length};
    else
        out = v;
}

} // namespace tq::quelt
