// The sphere set's generator and its intersector slots. Ray tests, bounds,
// UVs and hit records are the sphere surface's, applied to the record Embree
// names by its primitive id.

#include "engine/geometry/spheres.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"

#include "core/containers/small_vector_math.h"
#include "core/math/tq_random.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kQuarterPi = 0.785398163f;
// The generator's unit 2^-32, twice it and 2π times it, in single precision.
constexpr float kUnit = 2.3283063e-10f;
constexpr float kTwoUnits = 4.6566126e-10f;
constexpr float kAzimuthUnit = 1.4629180e-9f;
// 2/π: an arc through rotation·π is twice the curve part long.
constexpr float kArcRadiusFactor = 0.63661975f;
// The single-precision sine of π is this, not 0; adding it back makes the
// arc start exactly at the end of the straight base.
constexpr float kSinPiResidue = 8.742278e-8f;
// At or below this rotation the arc is taken as its straight limit: the
// arc radius would grow past any float.
constexpr float kStraightRotation = 1e-4f;
// Millimetres of length, and of diameter into a radius, in scene units.
constexpr double kMillimetre = double(0.001f);
constexpr double kHalfMillimetre = double(0.0005f);
constexpr unsigned long long kHairsClamp = 4000000000ull;

// Fractions of the way from base to tip of the seven radii.
constexpr float kTaper[Spheres::kSpheresPerHair] = {0.0f,       0.16666667f, 0.33333334f, 0.5f,
                                                    0.6666667f, 0.8333333f,  1.0f};

double plain(quelt_sdk::Node const& node, char const* name)
{
    return node.findInput(String(name)).asReal(false, nullptr);
}

float clamped(quelt_sdk::Node const& node, char const* name, double lo, double hi)
{
    return float(std::clamp(plain(node, name), lo, hi));
}

// The arc's four steps: side offsets and lengths along the hair of records
// 2 to 5 per unit arc radius, and the direction the tip continues in.
struct Arc {
    float cosA[4];
    float sinA[4];
};

Arc arcOf(float rotation)
{
    Arc a{};
    for (int j = 1; j <= 3; ++j) {
        float const alpha = kPi - rotation * kQuarterPi * float(j);
        a.cosA[j - 1] = std::cos(alpha);
        a.sinA[j - 1] = std::sin(alpha);
    }
    float const alpha4 = kPi - rotation * kPi;
    a.cosA[3] = std::cos(alpha4);
    a.sinA[3] = std::sin(alpha4);
    return a;
}

void grow(Bbox& box, float3 c, float r) noexcept
{
    box.min = float3{std::min(box.min.x, c.x - r), std::min(box.min.y, c.y - r), std::min(box.min.z, c.z - r)};
    box.max = float3{std::max(box.max.x, c.x + r), std::max(box.max.y, c.y + r), std::max(box.max.z, c.z + r)};
}

} // namespace

HairShape Spheres::readShape(quelt_sdk::Node const& node)
{
    HairShape s{};
    s.sizeX = clamped(node, "sizeX", 1e-6, 1e6);
    s.sizeY = clamped(node, "sizeY", 1e-6, 1e6);
    auto const asked = std::uint32_t(node.findInput(String("hairs")).asUInt(false, nullptr));
    s.hairs = std::max<std::uint32_t>(1, std::uint32_t(std::min<unsigned long long>(asked, kHairsClamp)));
    if (s.hairs > kMaxHairs) {
        logWarning("Spheres '%s': %u hairs cut to %u.", node.name().buf(), unsigned(s.hairs),
                   unsigned(kMaxHairs));
        s.hairs = kMaxHairs;
    }
    // The core type declares the maximum length; a node that names the mean
    // length is read by it.
    char const* length = node.hasInput(String("lengthMean"), quelt_sdk::AttrType::Null) ? "lengthMean" : "lengthMax";
    s.lengthMean = float(std::clamp(plain(node, length), 0.001, 1e6) * kMillimetre);
    s.deviation = clamped(node, "lengthDeviation", 0.0, 1.0);
    s.radiusBase = float(std::clamp(plain(node, "thicknessBase"), 0.0, 1000.0) * kHalfMillimetre);
    s.radiusTip = float(std::clamp(plain(node, "thicknessTip"), 0.0, 1000.0) * kHalfMillimetre);
    double const inclination = std::clamp(plain(node, "inclinationBase"), 0.0, 0.99);
    s.inclination = float(inclination);
    s.curveBegin = clamped(node, "curveBegin", 0.0, 1.0);
    s.curveDuration = clamped(node, "curveDuration", 0.0, 1.0);
    double const rotation = plain(node, "curveRotation");
    s.curveRotation = rotation > 0.0 ? float(std::min(rotation, 1.0 - inclination)) : 0.0f;
    return s;
}

bool Spheres::createOrUpdate(quelt_sdk::Node n)
{
    node = n;
    embreeDirty = true;
    HairShape const shape = readShape(n);
    std::uint64_t const count = std::uint64_t(shape.hairs) * kSpheresPerHair;
    if (!spheres.create(count)) {
        logError("Spheres '%s': no memory for %llu spheres.", n.name().buf(), static_cast<unsigned long long>(count));
        spheres.free();
        bounds = Bbox{};
        valid = false;
        return false;
    }

    float radii[kSpheresPerHair];
    for (std::uint32_t k = 0; k < kSpheresPerHair; ++k)
        radii[k] = shape.radiusBase + (shape.radiusTip - shape.radiusBase) * kTaper[k];
    bool const straight = shape.curveRotation <= kStraightRotation;
    Arc const arc = arcOf(shape.curveRotation);
    float const lean = std::acos(0.0f) * shape.inclination;
    float const cosLean = std::cos(lean), sinLean = std::sin(lean);

    // The default stream: the same node always grows the same hairs.
    PcgRng rng;
    Bbox box = Bbox::empty();
    Sphere* out = spheres.data;
    for (std::uint32_t h = 0; h < shape.hairs; ++h) {
        float const phi = float(rng.uniformUInt()) * kAzimuthUnit;
        float const variation = float(rng.uniformUInt()) * kTwoUnits - 1.0f;
        float const x = (float(rng.uniformUInt()) * kUnit - 0.5f) * shape.sizeX;
        float const y = (float(rng.uniformUInt()) * kUnit - 0.5f) * shape.sizeY;

        float const cosPhi = std::cos(phi), sinPhi = std::sin(phi);
        float3 const azimuth{cosPhi, sinPhi, 0.0f};
        float3 const along{sinLean * cosPhi, sinLean * sinPhi, cosLean};
        // The side axis points outward and down, so the hair bends over the
        // way it leans.
        TangentFrame const frame(along, azimuth);
        float3 const N = frame.normal;
        float3 const T = frame.tangent;

        float const length = shape.lengthMean * (1.0f + shape.deviation * variation);
        float const base = length * shape.curveBegin;
        float const curve = (length - base) * shape.curveDuration;
        float const rest = length - (base + curve);

        float side[4], up[4];
        float tipSide, tipUp;
        if (straight) {
            for (int j = 0; j < 4; ++j) {
                side[j] = 0.0f;
                up[j] = base + curve * float(j + 1) * 0.5f;
            }
            tipSide = 0.0f;
            tipUp = base + 2.0f * curve + rest;
        } else {
            float const rho = curve * kArcRadiusFactor / shape.curveRotation;
            for (int j = 0; j < 4; ++j) {
                side[j] = rho * (1.0f + arc.cosA[j]);
                up[j] = base + rho * arc.sinA[j] + rho * kSinPiResidue;
            }
            tipSide = side[3] + rest * arc.sinA[3];
            tipUp = up[3] - rest * arc.cosA[3];
        }

        float3 const B{x, y, 0.0f};
        float3 centres[kSpheresPerHair];
        centres[0] = B;
        centres[1] = madd(B, N, base);
        for (int j = 0; j < 4; ++j)
            centres[2 + j] = madd(madd(B, T, side[j]), N, up[j]);
        centres[6] = madd(madd(B, T, tipSide), N, tipUp);
        for (std::uint32_t k = 0; k < kSpheresPerHair; ++k) {
            out[k] = Sphere{centres[k], radii[k]};
            grow(box, centres[k], radii[k]);
        }
        out += kSpheresPerHair;
    }
    bounds = box;
    valid = true;
    return true;
}

std::uint64_t Spheres::onGetNumElements() const
{
    return spheres.size;
}

void Spheres::onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const {}

bool Spheres::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                          bool wantUvs) const
{
    return impl::sphereSimpleHit(normal, uvs, hit, instance, wantUvs);
}

bool Spheres::onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
                    Instance const& instance, Material const&) const
{
    if (hit.hit.primID >= spheres.size)
        return false;
    bool const front = impl::sphereHit(spheres[hit.hit.primID], localPoint, hitPoint, frame, uvs, hit, instance);
    localPoint = impl::transformPoint(instance.inverseMatrixF.m, hitPoint.position);
    return front;
}

void Spheres::onSetupEmbree(RTCDevice device)
{
    impl::setupUserGeometry<sphereBoundsFunc>(*this, device, spheres.data, sphereIntersectFunc, sphereOccludedFunc,
                                              std::uint32_t(spheres.size));
}

} // namespace tq::quelt
