// The thin-lens camera's rays, densities and projections. Every operation
// here is const and runs on all render threads at once; none allocates.

#include "engine/camera/camera_thin_lens.h"

#include "engine/camera/diaphragm.h"
#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// Vignetting does not depend on wavelength, so one factor goes to the whole spectrum.
void fill(SpecF& weight, float value) noexcept
{
    for (float& lane : weight.v)
        lane = value;
}

} // namespace

// The sensor plane lies behind the lens, at sensorDistance against the normal. The sum is done in
// single precision and widened only at the end.
double3 CameraThinLens::onDeviceToSensor3d(float2 device) const
{
    float2 const film = onDeviceToSensor2d(device);
    float3 const p = sub(add(add(position, mul(frame.tangent, film.x)), mul(frame.bitangent, film.y)),
                         mul(frame.normal, sensorDistance));
    return widen(p);
}

// Blends between 1 at full natural vignetting and 1 / cos⁴ at none, the factor that offsets a cos⁴
// falloff. For a cosine of 0.8, g is 2.441, and an amount of 0.5 gives 1.721. On the axis the
// result is 1 for any amount.
float CameraThinLens::naturalWeight(float cosine) const noexcept
{
    float const c2 = cosine * cosine;
    float const g = 1.0f / (c2 * c2);
    return (1.0f - g) * naturalVignetting + g;
}

// Follows the ray from its lens point to the plane of the vignetting circle and compares the
// squared distance from the axis with the squared radius; a hit exactly on the rim counts as
// blocked. The lens offset must be the one that was used to build origin.
bool CameraThinLens::opticallyBlocked(float3 origin, float3 dir, float2 device, float2 lens) const noexcept
{
    float3 const& w = frame.normal;
    float3 const& u = frame.tangent;
    float3 const& v = frame.bitangent;
    float3 e = dir;
    // create places the circle from the unshifted corner, so a shifted sensor needs its direction
    // rebuilt towards the unshifted point. Otherwise the darkening would move with the shift.
    if (sensor.shift.x != 0.0f || sensor.shift.y != 0.0f) {
        // The pixel's focal-plane point as if the lens were not shifted.
        float3 const q = add(add(viewPoint, mul(u, pixelStep.x * device.x + focalPlaneCorner.x)),
                             mul(v, pixelStep.y * device.y + focalPlaneCorner.y));
        float3 const toQ = sub(q, origin);
        e = mul(toQ, fastInvLength(dot(toQ, toQ)));
    }
    float const t = vignettingDistance / dot(w, e);
    float const qx = t * dot(u, e) + lens.x;
    float const qy = t * dot(v, e) + lens.y;
    return qx * qx + qy * qy >= vignettingRadius2;
}

// The double-precision sampler. The result is the density of the direction per solid angle; the
// lens point's own density is not included and comes from onPdfLensPoint. A return of 0 means no
// ray, even though origin, direction and weight may already have been written, so callers must
// test the result first.
double CameraThinLens::onSampleExitingDirection(double3& origin, double3& direction, SpecF& weight,
                                                SpectralConversion::VectorizedData const&, float2 device,
                                                double2 lensSample, unsigned int) const
{
    // A camera the scene has not created yet has no lens to sample: it gives
    // no ray, which the integrators count as a failed camera sample.
    if (diaphragm == nullptr)
        return 0.0;
    double3 const u = widen(frame.tangent);
    double3 const v = widen(frame.bitangent);
    double3 const w = widen(frame.normal);
    origin = widen(position);
    double2 l{0.0, 0.0};
    // For a pinhole the offset l stays zero and lensSample is ignored, so the rays start at
    // position.
    if (!pinhole) {
        diaphragm->onSample(l, lensSample);
        origin = {origin.x + l.x * u.x + l.y * v.x, origin.y + l.x * u.y + l.y * v.y, origin.z + l.x * u.z + l.y * v.z};
    }
    float2 const film = onDeviceToSensor2d(device);
    // Whatever the lens point, the ray of a given device point aims at the same q, which is what
    // keeps the focal plane sharp. The negative scaleToWindow turns the inverted film image
    // upright: with f = 0.05 and dist = 2, a film x of 0.01 lands at -0.4 along the tangent.
    float3 const qf = add(viewPoint, mul(add(mul(frame.tangent, film.x), mul(frame.bitangent, film.y)), scaleToWindow));
    double3 const q = widen(qf);
    double3 d{q.x - origin.x, q.y - origin.y, q.z - origin.z};
    double const len = std::sqrt(dot(d, d));
    d = {d.x / len, d.y / len, d.z / len};
    direction = d;

    double const c = dot(w, d);
    double const c2 = c * c;
    double const g = 1.0 / (c2 * c2);
    fill(weight, static_cast<float>((1.0 - g) * naturalVignetting + g));

    // The same test as opticallyBlocked, repeated here so that the direction and lens point are
    // worked out in double precision.
    if (opticalVignetting > 0.0f) {
        float3 e = frame.normal;
        if (sensor.shift.x != 0.0f || sensor.shift.y != 0.0f) {
            float3 const qp = add(add(viewPoint, mul(frame.tangent, pixelStep.x * device.x + focalPlaneCorner.x)),
                                  mul(frame.bitangent, pixelStep.y * device.y + focalPlaneCorner.y));
            double3 const toQ{qp.x - origin.x, qp.y - origin.y, qp.z - origin.z};
            double const n = std::sqrt(dot(toQ, toQ));
            double3 const ed{toQ.x / n, toQ.y / n, toQ.z / n};
            e = {static_cast<float>(dot(w, ed)), static_cast<float>(dot(u, ed)), static_cast<float>(dot(v, ed))};
        } else {
            e = {static_cast<float>(c), static_cast<float>(dot(u, d)), static_cast<float>(dot(v, d))};
        }
        // e holds the direction's components along w, u and v.
        float const t = vignettingDistance / e.x;
        float const qx = t * e.y + static_cast<float>(l.x);
        float const qy = t * e.z + static_cast<float>(l.y);
        if (qx * qx + qy * qy >= vignettingRadius2)
            return 0.0;
    }
    // Converts a uniform density over the focal plane into one per solid angle: squared distance
    // over area times cosine. With focusDistance 2, area 1.3824 and cosine 0.8, dc is 2.5 and the
    // density 6.25 / 1.10592 = 5.65. onPdfExitingDirection must keep the same formula.
    double const dc = static_cast<double>(focusDistance) / c;
    return dc * dc / (static_cast<double>(focalPlaneArea) * c);
}

// The single-precision sampler, with the same meaning of the result as onSampleExitingDirection.
// It goes from device to focal plane directly through pixelStep and the shifted corner, so those
// fields must stay in step with scaleToWindow and the sensor.
float CameraThinLens::onFastSampleExitingDirection(float3& origin, float3& direction, SpecF& weight,
                                                   SpectralConversion::VectorizedData const&, float2 device,
                                                   float2 lensSample, unsigned int) const
{
    if (diaphragm == nullptr)
        return 0.0f;
    float3 const& u = frame.tangent;
    float3 const& v = frame.bitangent;
    float3 const& w = frame.normal;
    origin = position;
    float2 l{0.0f, 0.0f};
    if (parallel) {
        float const W = static_cast<float>(sensor.resolution.x);
        float const H = static_cast<float>(sensor.resolution.y);
        // In the orthographic case the pixel moves the origin rather than the direction. Pixel 480
        // of 1920 on a film 0.036 wide starts 0.009 to the left of position, and the image's
        // middle starts at position itself.
        origin = madd(madd(origin, u, (device.x / W - 0.5f) * sensor.filmSize.x), v,
                      (0.5f - device.y / H) * sensor.filmSize.y);
        direction = w;
    } else {
        float3 const q = madd(madd(viewPoint, u, pixelStep.x * device.x + shiftedFocalPlaneCorner.x), v,
                              pixelStep.y * device.y + shiftedFocalPlaneCorner.y);
        if (!pinhole) {
            l = diaphragm->onSampleFast(lensSample);
            origin = madd(madd(origin, u, l.x), v, l.y);
        }
        float3 const toQ = sub(q, origin);
        direction = mul(toQ, fastInvLength(dot(toQ, toQ)));
    }
    if (opticalVignetting > 0.0f && opticallyBlocked(origin, direction, device, l))
        return 0.0f;
    float const c = dot(w, direction);
    fill(weight, naturalWeight(c));
    float const dc = focusDistance / c;
    return dc * dc / (focalPlaneArea * c);
}

// Gives the same natural factor as the sampler for a unit direction. The optical circle plays no
// part, since testing it takes a lens point and a device point.
void CameraThinLens::onComputeTransmittance(SpecF& weight, double3 const& direction, unsigned int) const
{
    double const c = dot(widen(frame.normal), direction);
    double const c2 = c * c;
    double const g = 1.0 / (c2 * c2);
    fill(weight, static_cast<float>((1.0 - g) * naturalVignetting + g));
}

double CameraThinLens::onPdfLensPoint() const
{
    if (diaphragm == nullptr)
        return 0.0;
    return diaphragm->onInverseArea();
}

// The reciprocal of onPdfLensPoint, taken straight from the diaphragm's area instead of by a
// division.
double CameraThinLens::onPdfInverseLensPoint() const
{
    if (diaphragm == nullptr)
        return 0.0;
    return diaphragm->onArea();
}

double CameraThinLens::onPdfExitingDirection(float2, double3 const&, double3 const& direction) const
{
    double const c = dot(widen(frame.normal), direction);
    double const dc = static_cast<double>(focusDistance) / c;
    return dc * dc / (static_cast<double>(focalPlaneArea) * c);
}

// Carries the line through the two points to the focal plane and scales the hit down to film
// coordinates. On failure film is left untouched, while distance has already been written.
bool CameraThinLens::onRefractToFilm(double& distance, float2& film, double3 const& lensPoint,
                                     double3 const& point) const
{
    double3 e{lensPoint.x - point.x, lensPoint.y - point.y, lensPoint.z - point.z};
    distance = std::sqrt(dot(e, e));
    // Coinciding points have no direction, and normalising would divide by zero.
    if (distance < DBL_MIN)
        return false;
    e = {e.x / distance, e.y / distance, e.z / distance};
    double3 const w = widen(frame.normal);
    // e runs from the point to the lens, so c is negative for a point in front. Rejecting values
    // near zero also protects the division by c below.
    double const c = dot(e, w);
    // The point must lie in front of the lens.
    if (c > -1e-12)
        return false;
    double3 const vp = widen(viewPoint);
    // The signed travel along e from the point to the focal plane. On the axis with the plane at
    // depth 2, a point at depth 4 gives -2 / -1 = 2, towards the lens; a point at depth 1 gives
    // -1, away from it.
    double const t = dot(double3{vp.x - point.x, vp.y - point.y, vp.z - point.z}, w) / c;
    double3 const pos = widen(position);
    double3 const rel{point.x + t * e.x - pos.x, point.y + t * e.y - pos.y, point.z + t * e.z - pos.z};
    double const s = scaleToFilm;
    film = {static_cast<float>(s * dot(rel, widen(frame.tangent))),
            static_cast<float>(s * dot(rel, widen(frame.bitangent)))};
    return true;
}

// Fails either in the projection or because sensor.toDevice refuses the film point; in the second
// case distance is still filled in.
bool CameraThinLens::onRefractToDevice(double& distance, float2& device, double3 const& lensPoint,
                                       double3 const& point) const
{
    float2 film{0.0f, 0.0f};
    if (!onRefractToFilm(distance, film, lensPoint, point))
        return false;
    return sensor.toDevice(device, film);
}

// Uses the lens centre as the lens point, so the result is the pinhole projection even when the
// lens is open.
bool CameraThinLens::onProjectToFilm(double& distance, float2& film, double3 const& point) const
{
    return onRefractToFilm(distance, film, widen(position), point);
}

bool CameraThinLens::onProjectToDevice(double& distance, float2& device, double3 const& point) const
{
    return onRefractToDevice(distance, device, widen(position), point);
}

} // namespace tq::quelt
