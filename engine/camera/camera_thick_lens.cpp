// The thick-lens camera: the lens system built from the lens node, and the
// trace of a ray from the sensor through the glass into the scene. The trace
// runs in double precision and keeps its state on the stack; every ray
// operation is const and runs on all render threads at once.

#include "engine/camera/camera_thick_lens.h"

#include "core/containers/small_vector_math.h"
#include "core/system/tq_logging.h"
#include "engine/camera/camera_lens_setup.h"
#include "engine/camera/diaphragm.h"
#include "engine/util/fast_length.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

using quelt_sdk::Node;

namespace {

// The node's lengths are centimetres.
constexpr double kMetresPerCentimetre = 0.009999999776482582;
// The node default of the radius of curvature, metres: what a radius that
// cannot be a sphere's is replaced by.
constexpr float kDefaultRadius = 0.04f;
// The least index the glass gets: a lens that cannot reach its focal length
// still refracts a little.
constexpr float kLeastIndex = 1.01f;
// The lensmaker quadratic's leading coefficient is proportional to T − 2R.
// Within this share of 2R the faces make (nearly) one sphere: the
// textbook roots lose more digits to cancellation than the linear root
// differs from the true one, so the linear root is taken.
constexpr float kOneSphereShare = 1e-4f;
// The barrel's radius and the largest aperture, as shares of F.
constexpr float kBarrelShare = 0.6666667f;
// The aperture is sampled this share of the image distance behind the lens.
constexpr float kApertureSetBack = 0.01f;
// Rays leave each surface this far (metres) on the side they travel to, so
// the next intersection does not find the surface again.
constexpr float kSurfaceOffset = 1e-9f;
// The 32nd barrel reflection loses the ray.
constexpr int kLostReflection = 32;
// Sphere hits are accepted between these distances (metres).
constexpr double kNearestHit = 1e-12;
constexpr double kFarthestHit = 999999995904.0;
// Below this squared length a direction has no part across the axis.
constexpr double kNoCrossPart = 1e-18;
// Cauchy's equation n(λ) = A + B/λ² fitted to the index at 589.3 nm and to
// the Abbe number: B = (n − 1)/(V · (1/486.1² − 1/656.3²)), the constant
// below being the reciprocal of that difference in nm², and A = n − B/589.3².
constexpr float kCauchyScale = 523453.78f;
constexpr float kInverseReferenceWavelength2 = 2.8795666e-6f;
// The spectral weight of the one lane that carries a dispersed ray.
constexpr float kDispersedLaneWeight = 8.0f;
constexpr float kInversePi = 0.31830987f;

// The outward unit normal of a sphere at a hit, formed in single precision.
float3 sphereNormal(double3 const& hit, float3 const& centre) noexcept
{
    double3 const d = hit - widen(centre);
    return fastNormalize(float3{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)});
}

// The distance along o + t·d to the sphere (c, r): the nearer crossing in
// front of the origin, −1 when there is none. A tangential ray (discriminant
// 0) is no hit.
double sphereDistance(double3 const& o, double3 const& d, double3 const& c, double r) noexcept
{
    double3 const oc = o - c;
    double const a = dot(d, d);
    double const b = 2.0 * dot(oc, d);
    double const k = dot(oc, oc) - r * r;
    double const disc = b * b - 4.0 * a * k;
    if (!(disc > 0.0))
        return -1.0;
    // The root formed without cancellation first, the other from the product.
    double const s = std::sqrt(disc);
    double const q = b > 0.0 ? -0.5 * (b + s) : -0.5 * (b - s);
    double t0 = q / a;
    double t1 = k / q;
    if (t0 > t1)
        std::swap(t0, t1);
    if (t1 < 0.0)
        return -1.0;
    double const t = t0 >= 0.0 ? t0 : t1;
    if (!(t > kNearestHit && t < kFarthestHit) || t == DBL_MAX)
        return -1.0;
    return t;
}

// o moved by kSurfaceOffset against the unit normal n.
double3 behind(double3 const& o, float3 n) noexcept
{
    return o + widen(mul(n, -kSurfaceOffset));
}

// The index n of glass that gives the symmetric lens of radius R and
// thickness T the focal length F0. The lensmaker's equation
// 1/F0 = (n − 1)·(2/R − (n − 1)·T/(n·R²)) is the quadratic
// G·n² − 2E·n + 2·F0·T = 0 with G = 2·F0·(T − 2R) and E as below; its larger
// root is taken, at least kLeastIndex. When T = 2R the faces form one sphere
// and the equation is linear: n = 2·F0 / (2·F0 − R).
float lensmakerIndex(float F0, float R, float T) noexcept
{
    float const Q = 4.0f * F0 * R + R * R + (4.0f * F0 - 4.0f * T) * F0;
    float const QR2 = Q * (R * R);
    float const Sq = std::fabs(QR2) < FLT_MIN ? 0.0f : std::sqrt(QR2);
    float const E = 2.0f * F0 * T - (2.0f * F0 * R + R * R);
    float const G = 2.0f * F0 * (T - 2.0f * R);
    float n = kLeastIndex;
    if (std::fabs(G) <= kOneSphereShare * 2.0f * F0 * (2.0f * R)) {
        float const linear = 2.0f * F0 / (2.0f * F0 - R);
        n = linear > 0.0f ? linear : kLeastIndex;
    } else {
        n = std::max(std::max((E - Sq) / G, (E + Sq) / G), kLeastIndex);
    }
    if (!std::isfinite(n)) {
        logError("Thick lens: no finite index of refraction gives a lens of radius %g m and thickness %g m the "
                 "focal length %g m; the index %g is used.",
                 double(R), double(T), double(F0), double(kLeastIndex));
        n = kLeastIndex;
    }
    return n;
}

} // namespace

void CameraThickLens::onCreate(quelt_sdk::Path p, bool interactive, bool)
{
    path = std::move(p);
    LensCameraInputs in = readLensCameraInputs(path, false);
    // "vignetting" is an object: read as a number it gives 0, so the thick
    // lens reports no natural vignetting (and applies none when it samples).
    double const natural = in.lens.findInput(String("vignetting")).asReal(true);
    double const radius = in.lens.findInput(String("radius")).asReal(true);
    double const thickness = in.lens.findInput(String("thickness")).asReal(true);
    double const abbeNumber = in.lens.findInput(String("abbe")).asReal(true);
    dispersion = in.lens.findInput(String("dispersion")).asBool(true);
    resolveExposure(in);

    // A "vertical" projection renders as a perspective one.
    bool const isParallel = in.projection.compareNoCase(String("parallel")) == 0;
    CameraPlacement const placement = readPlacement(path);
    sensor.create(in.camera, interactive, false);

    float f = static_cast<float>(in.focalLength * 0.001);
    float focus = std::max(static_cast<float>(in.focusDistance), 0.001f);
    float const zi = inverseZoom(in.zoom);
    float const roll = reducedRoll(in.roll);
    float3 pos = placement.position;
    float3 const axis = fastNormalize(placement.zAxis);
    if (isParallel)
        f = longLensForParallel(sensor, pos, focus, axis, zi, f);
    else
        dollyForZoom(pos, focus, axis, zi);
    float3 const view = add(pos, mul(axis, focus));
    float3 const up = rolledUpHint(placement, roll);

    float const naturalAmount = clampTo(static_cast<float>(natural * 0.01), 0.0f, 1.0f);
    create(Node(), false, pos, view, up, f, diaphragm, static_cast<float>(in.fStop), static_cast<float>(in.shutter),
           naturalAmount, false, static_cast<float>(in.ev), in.exposureMode,
           static_cast<float>(radius * kMetresPerCentimetre), static_cast<float>(thickness * kMetresPerCentimetre),
           static_cast<float>(abbeNumber));

    adoptDiaphragm(makeDiaphragm(apertureRadius, in.apertureShape, in.blades, in.bladeRotation));
    lensNode = in.lens;
    pinhole = false;
}

void CameraThickLens::create(Node, bool, float3 const& pos, float3 const& view, float3 const& upHint, float f,
                             Diaphragm const* d, float N, float shutter, float natural, bool, float evValue,
                             String mode, float radius, float thickness, float abbeNumber)
{
    ev = evValue;
    exposureMode = std::move(mode);
    adoptDiaphragm(d);
    fStop = N;
    viewPoint = view;
    position = pos;
    naturalVignetting = natural;

    float dist = 0.0f;
    float3 const w = viewDirection(position, viewPoint, dist);
    frame = lensCameraFrame(w, upHint);
    focusDistance = dist;

    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        logError("Thick lens: the radius of curvature %g m is not a positive length; %g m is used.", double(radius),
                 double(kDefaultRadius));
        radius = kDefaultRadius;
    }
    float const R = radius;
    float const T = thickness;

    // The focal length that images the focus plane at f behind the lens.
    float const F0 = static_cast<float>(1.0 / (1.0 / static_cast<double>(f) + 1.0 / static_cast<double>(dist)));
    float const n = lensmakerIndex(F0, R, T);
    float const F = 1.0f / ((n - 1.0f) * (2.0f / R + (n - 1.0f) * T / (-n * R * R)));
    focalLength = F;

    sensorFaceCentre = madd(position, w, R - T);
    sceneFaceCentre = madd(position, w, -R);
    sensorFaceRadius = R;
    sceneFaceRadius = R;
    barrelRadius = kBarrelShare * F;
    refractiveIndex = n;
    abbe = abbeNumber;
    exitSecondCrossing = 2.0f * R < T;

    // Distances are measured from the principal plane, h from the scene-side
    // vertex.
    float const h = (n - 1.0f) * T * F / (-n * R);
    float const so = dist - h;
    float const v = so * F / (so - F);
    sensorDistance = v;

    // The image distance is measured from the sensor-side principal plane,
    // which lies |h| inside the lens from its sensor-side vertex B. A lens so
    // thick that it images the focus plane inside its own glass (or no real
    // image at all) keeps its sensor the image distance behind B: there is no
    // sharp place for it, and rays still leave the lens.
    float3 const B = madd(position, w, -T);
    float behindVertex = v + h;
    if (!(behindVertex > 0.0f)) {
        logWarning("Thick lens: a lens of radius %g m and thickness %g m forms no image of the focus plane behind "
                   "its glass; its sensor is put %g m behind the lens, and nothing is in focus.",
                   double(R), double(T), double(v));
        behindVertex = v;
    }
    sensorCentre = madd(B, w, -behindVertex);
    aperturePoint = madd(B, w, -kApertureSetBack * v);
    apertureRadius = std::min(0.5f * F / N, kBarrelShare * F);

    shutterSpeed = 1.0f / shutter;
    // −d/v as a quotient: written as 1 − (d + v)/v it loses digits to
    // cancellation.
    scaleToWindow = -(dist / v);
    sensorArea = sensor.filmSize.y * sensor.filmSize.x * sensor.regionFraction;

    created = true;
}

double3 CameraThickLens::onDeviceToSensor3d(float2 device) const
{
    float2 const film = sensor.fromDevice(device);
    return widen(madd(madd(sensorCentre, frame.tangent, film.x), frame.bitangent, film.y));
}

void CameraThickLens::dispersionWeight(SpecF& weight, unsigned int wavelengthIndex) const noexcept
{
    unsigned int const lane = std::min(wavelengthIndex, 7u);
    for (unsigned int i = 0; i < 8; ++i)
        weight.v[i] = !dispersion ? 1.0f : i == lane ? kDispersedLaneWeight : 0.0f;
}

double CameraThickLens::onSampleExitingDirection(double3& origin, double3& direction, SpecF& weight,
                                                 SpectralConversion::VectorizedData const& wavelengths,
                                                 float2 device, double2 lensSample,
                                                 unsigned int wavelengthIndex) const
{
    // Not created yet: no lens to sample, so no ray (a failed camera sample).
    if (diaphragm == nullptr)
        return 0.0;
    float2 const film = sensor.fromDevice(device);
    double3 const onSensor = widen(madd(madd(sensorCentre, frame.tangent, film.x), frame.bitangent, film.y));
    int const traced = dispersion ? static_cast<int>(std::min(wavelengthIndex, 7u)) : -1;

    double2 l{0.0, 0.0};
    diaphragm->onSample(l, lensSample);
    double3 const u = widen(frame.tangent);
    double3 const v = widen(frame.bitangent);
    double3 const onAperture = widen(aperturePoint) + u * l.x + v * l.y;
    double3 const toAperture = onAperture - onSensor;
    double3 const d = toAperture / std::sqrt(dot(toAperture, toAperture));

    if (!traverseImageToObject(origin, direction, onSensor, d, wavelengths.wavelength, traced))
        return 0.0;
    // The solid-angle density of a point chosen uniformly on the rendered
    // part of the sensor, seen from the lens.
    double const c = dot(widen(frame.normal), direction);
    double const vc = static_cast<double>(sensorDistance) / c;
    dispersionWeight(weight, wavelengthIndex);
    return vc * vc / (static_cast<double>(sensorArea) * c);
}

float CameraThickLens::onFastSampleExitingDirection(float3& origin, float3& direction, SpecF& weight,
                                                    SpectralConversion::VectorizedData const& wavelengths,
                                                    float2 device, float2 lensSample,
                                                    unsigned int wavelengthIndex) const
{
    double3 o{0.0, 0.0, 0.0};
    double3 d{0.0, 0.0, 0.0};
    double const density = onSampleExitingDirection(o, d, weight, wavelengths, device,
                                                    double2{lensSample.x, lensSample.y}, wavelengthIndex);
    origin = {static_cast<float>(o.x), static_cast<float>(o.y), static_cast<float>(o.z)};
    if (density != 0.0)
        direction = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
    return static_cast<float>(density);
}

void CameraThickLens::onComputeTransmittance(SpecF& weight, double3 const&, unsigned int wavelengthIndex) const
{
    dispersionWeight(weight, wavelengthIndex);
}

double CameraThickLens::onPdfLensPoint() const
{
    return kInversePi / (apertureRadius * apertureRadius);
}

double CameraThickLens::onPdfExitingDirection(float2, double3 const&, double3 const& direction) const
{
    double const c = dot(widen(frame.normal), direction);
    double const vc = static_cast<double>(sensorDistance) / c;
    return vc * vc / (static_cast<double>(sensorArea) * c);
}

bool CameraThickLens::onRefractToFilm(double&, float2&, double3 const&, double3 const&) const
{
    return false;
}

bool CameraThickLens::onRefractToDevice(double&, float2&, double3 const&, double3 const&) const
{
    return false;
}

bool CameraThickLens::onProjectToFilm(double&, float2&, double3 const&) const
{
    return false;
}

bool CameraThickLens::onProjectToDevice(double&, float2&, double3 const&) const
{
    return false;
}

bool CameraThickLens::traverseImageToObject(double3& origin, double3& direction, double3 const& rayOrigin,
                                            double3 const& rayDirection, float const (&wavelengths)[8],
                                            int wavelengthIndex) const noexcept
{
    origin = rayOrigin;
    float index = refractiveIndex;
    if (wavelengthIndex >= 0 && wavelengthIndex < 8) {
        float const B = (kCauchyScale * index - kCauchyScale) / abbe;
        float const A = -kInverseReferenceWavelength2 * B + index;
        float const lambda = wavelengths[wavelengthIndex];
        index = B / (lambda * lambda) + A;
    }
    double const n = index;

    // Into the glass through the sensor-side face.
    double const tIn = sphereDistance(rayOrigin, rayDirection, widen(sensorFaceCentre), sensorFaceRadius);
    if (tIn < 0.0)
        return false;
    double3 const pIn = madd(rayOrigin, rayDirection, tIn);
    float3 const nIn = sphereNormal(pIn, sensorFaceCentre);
    double3 const Nin = widen(nIn);
    double const eta = 1.0 / n;
    double const cIn = -dot(Nin, rayDirection);
    double const kIn = eta * eta * (cIn * cIn - 1.0) + 1.0;
    if (kIn < 0.0)
        return false;
    double3 D = rayDirection * eta + Nin * (eta * cIn - std::sqrt(kIn));
    double3 O = behind(pIn, nIn);

    // Inside: the barrel mirrors the ray until it reaches the scene-side face.
    double3 const axis = widen(frame.normal);
    double3 const sensorOrigin = widen(sensorCentre);
    double3 faceHit{0.0, 0.0, 0.0};
    double3 faceNormal{0.0, 0.0, 0.0};
    for (int reflections = 0;;) {
        double3 barrelHit{0.0, 0.0, 0.0};
        double3 barrelNormal{0.0, 0.0, 0.0};
        double const tBarrel = cylinderIntersection(barrelHit, barrelNormal, O, D);
        double const tFace = LensFaceIntersection(faceHit, faceNormal, O, D, sceneFaceCentre, sceneFaceRadius,
                                                  exitSecondCrossing);
        if (tBarrel < 0.0 && tFace < 0.0)
            return false;
        bool const barrelFirst = tBarrel > 0.0 && (tFace < 0.0 || tBarrel < tFace);
        if (!barrelFirst) {
            if (tFace < 0.0)
                return false;
            break;
        }
        D = D - barrelNormal * (2.0 * dot(D, barrelNormal));
        O = behind(barrelHit, float3{static_cast<float>(barrelNormal.x), static_cast<float>(barrelNormal.y),
                                     static_cast<float>(barrelNormal.z)});
        if (++reflections == kLostReflection)
            return false;
        // A ray that has gone further from the sensor than the lens could
        // ever let it, for its slope along the axis, is lost in the barrel.
        float const lensLength = fastLength(dot(sub(position, sensorCentre), sub(position, sensorCentre)));
        double3 const fromSensor = O - sensorOrigin;
        if (std::sqrt(dot(fromSensor, fromSensor)) >= static_cast<double>(lensLength) / dot(axis, D))
            return false;
    }

    // Out into the air through the scene-side face. A ray that meets the
    // face's sphere from outside (against its outward normal) passed the
    // lens's rim, where the faces meet, outside the glass: the mount stops it.
    double const c = dot(D, faceNormal);
    if (!(c > 0.0))
        return false;
    double const k = n * n * (c * c - 1.0) + 1.0;
    if (k < 0.0)
        return false;
    origin = behind(faceHit, float3{static_cast<float>(faceNormal.x), static_cast<float>(faceNormal.y),
                                    static_cast<float>(faceNormal.z)});
    direction = D * n - faceNormal * (n * c - std::sqrt(k));
    return true;
}

double CameraThickLens::cylinderIntersection(double3& hitPoint, double3& hitNormal, double3 const& rayOrigin,
                                             double3 const& rayDirection) const noexcept
{
    // The frame's w is unit only to single precision; projecting on it as
    // it is would leave a ray along the axis a part across it of some 1e-7.
    double3 const axis = normalize(widen(frame.normal));
    double3 const base = widen(sensorCentre);
    double3 const o = rayOrigin - base;
    double3 const oAcross = o - axis * dot(o, axis);
    double3 const dAcross = rayDirection - axis * dot(rayDirection, axis);
    double const a = dot(dAcross, dAcross);
    // A ray along the axis never meets the barrel; its roots would be 0/0.
    if (a < kNoCrossPart)
        return -1.0;
    double const r = barrelRadius;
    double const b = 2.0 * dot(oAcross, dAcross);
    double const c = dot(oAcross, oAcross) - r * r;
    double const disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return -1.0;
    double const s = std::sqrt(disc);
    double const t1 = (s - b) / (2.0 * a);
    double const t2 = -(s + b) / (2.0 * a);
    if (t1 < 0.0 && t2 < 0.0)
        return -1.0;
    double t = t1;
    if (t2 >= 0.0)
        t = t1 < 0.0 ? t2 : std::min(t1, t2);
    hitPoint = madd(rayOrigin, rayDirection, t);
    double3 const onAxis = base + axis * dot(hitPoint - base, axis);
    double3 const out = hitPoint - onAxis;
    hitNormal = widen(
        fastNormalize(float3{static_cast<float>(out.x), static_cast<float>(out.y), static_cast<float>(out.z)}));
    return t;
}

double CameraThickLens::LensFaceIntersection(double3& hitPoint, double3& hitNormal, double3 const& rayOrigin,
                                             double3 const& rayDirection, float3 const& centre, float radius,
                                             bool secondCrossing) noexcept
{
    double3 const c = widen(centre);
    double const t = sphereDistance(rayOrigin, rayDirection, c, radius);
    if (t < 0.0)
        return -1.0;
    hitPoint = madd(rayOrigin, rayDirection, t);
    float3 normal = sphereNormal(hitPoint, centre);
    hitNormal = widen(normal);
    if (!secondCrossing)
        return t;
    // On through the sphere to its far side; the distance stays measured from
    // the ray's origin, so that it compares with the barrel's.
    double3 const moved = behind(hitPoint, normal);
    double const t2 = sphereDistance(moved, rayDirection, c, radius);
    if (t2 < 0.0)
        return -1.0;
    hitPoint = madd(moved, rayDirection, t2);
    normal = sphereNormal(hitPoint, centre);
    hitNormal = widen(normal);
    return t + t2;
}

} // namespace tq::quelt
