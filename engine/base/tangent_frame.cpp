#include "engine/base/tangent_frame.h"

#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <cfloat>
#include <cmath>

namespace tq::quelt {

void TangentFrame::set(float3 n) noexcept
{
    // The tangent lies in the plane of the normal's larger of x and y and its
    // z, which keeps the divisor away from zero for any unit normal.
    float lengthSquared;
    if (std::fabs(n.x) >= std::fabs(n.y)) {
        lengthSquared = n.x * n.x + n.z * n.z;
        float const inv = fastInvLength(lengthSquared);
        tangent = float3{n.z * inv, 0.f, -n.x * inv};
    } else {
        lengthSquared = n.y * n.y + n.z * n.z;
        float const inv = fastInvLength(lengthSquared);
        tangent = float3{0.f, n.z * inv, -n.y * inv};
    }
    normal = n;
    // Only a (nearly) zero normal leaves nothing to divide by; it still gets
    // a finite frame so that one degenerate hit cannot poison the film.
    if (lengthSquared < FLT_MIN) {
        tangent = float3{1.f, 0.f, 0.f};
        bitangent = float3{0.f, 1.f, 0.f};
        return;
    }
    bitangent = cross(n, tangent);
}

TangentFrame::TangentFrame(float3 n, float4 t) noexcept
{
    float3 const c = mul(cross(float3{t.x, t.y, t.z}, n), t.w);
    float const length = fastLength(dot(c, c));
    if (length >= 1e-6f) {
        bitangent = mul(c, 1.f / length);
        tangent = cross(n, bitangent);
        normal = n;
    } else {
        set(n);
    }
}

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
