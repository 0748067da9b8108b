// Grass blades from scattered roots: each root draws its direction, length
// and survival from three fixed random streams and grows one cubic Bezier
// curve, straight along the normal for its stiff part and bent towards its
// turned tangent for the rest.

#include "engine/geometry/grass.h"

#include "engine/base/evaluate_context.h"
#include "engine/util/logdev.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"
#include "core/math/tq_random.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tq::quelt {

namespace {

// The shape inputs, in the order they are read.
enum ShapeInput : int {
    inDensityMultiplier,
    inLength,
    inLengthMultiplier,
    inLengthVariation,
    inBaseRadius,
    inTipRadius,
    inStiffness,
    inBend,
    inRoundness,
    inRotation,
    inRotationVariation,
    shapeInputCount
};

char const* const shapeInputNames[shapeInputCount] = {
    "densityMultiplier", "length",    "lengthMultiplier", "lengthVariation", "baseRadius",       "tipRadius",
    "stiffness",         "bend",      "roundness",        "rotation",        "rotationVariation",
};

// Inputs a connection evaluates in double precision; the others as floats.
constexpr bool evaluatedAsReal(int i) noexcept
{
    return i == inStiffness || i == inBend || i == inRoundness || i == inBaseRadius || i == inTipRadius;
}

// A bend, stiffness or roundness of exactly 0 would divide by zero in the
// bend's circle; the smallest one keeps the blade almost straight.
constexpr double smallestShape = 0.001;
// Blades no longer than this are dropped.
constexpr float shortestBlade = 1e-6f;
// Centimetres per scene unit, spread over the three scale factors.
constexpr double centimetresPerAxis = 0.03;

// The streams restart from these on every rebuild, so a scene always grows
// the same blades.
struct StreamStart {
    std::uint64_t state;
    std::uint64_t increment;
};
constexpr StreamStart directionStream{0x405FBE4A32603BE3ull, 0x10A5B9D3ull};
constexpr StreamStart lengthStream{0x524B7759FDE136F5ull, 0x10A5B9D7ull};
constexpr StreamStart thinningStream{0x49559AD21820B96Cull, 0x10A5B9D5ull};

// The floats just below 2^-31 and 2^-32: a 32-bit draw onto [0, 2) and [0, 1).
constexpr float toTwo = std::bit_cast<float>(0x2FFFFFFFu);
constexpr float toOne = std::bit_cast<float>(0x2F7FFFFFu);

PcgRng startStream(StreamStart const& start) noexcept
{
    PcgRng rng;
    rng.state = start.state;
    rng.increment = start.increment;
    return rng;
}

double shapeClamp(double v) noexcept
{
    return std::clamp(v, smallestShape, 1.0);
}

// The value a shape input has at every root, or at one root when connected.
double settle(int i, double v) noexcept
{
    if (i == inStiffness || i == inBend || i == inRoundness)
        return shapeClamp(v);
    if (i == inRotation)
        return std::fmod(v, 1.0);
    return v;
}

// The bent part's curve, per unit of its length: the arc midpoint mixed with
// the chord midpoint by the roundness (h across, v along the normal), and
// the tip (s across, c along the normal).
struct Bend {
    float s, c, h, v;
};

Bend bendOf(float bend, float roundness) noexcept
{
    float const a = bend * float(halfPi);
    float const s = std::sin(a);
    float const c = std::cos(a);
    // The arc that leaves the straight part along the normal and ends at the
    // tip: its radius and half the angle it spans.
    float const rho = (s * s + c * c) / (2.f * s);
    float const phi = 0.5f * std::acos(1.f - s / rho);
    float const w = 0.5f - 0.5f * roundness;
    return Bend{s, c, (1.f - std::cos(phi)) * rho * roundness + w * s, rho * roundness * std::sin(phi) + w * c};
}

} // namespace

void Grass::free() noexcept
{
    segments.free();
    controlPoints.free();
    normals.free();
    curveUvs.free();
    // No blades, no extent: a stale box would still widen the scene's.
    updateBoundingBox();
    // Embree shares the arrays: its old geometry must not be traced again.
    embreeDirty = true;
}

bool Grass::createOrUpdate(quelt_sdk::Path path, quelt_sdk::Node grass, Vector<float3, true> const& points,
                           Vector<TangentFrame, true> const& frames, Vector<float2, true> const& uvs)
{
    logDevInfo("---> Grass::createOrUpdate");
    node = grass;
    flat = grass.findInput("type").asString(false, nullptr).compareNoCase(String("flat")) == 0;
    math::Vec3d const scale = grass.scene(false).scale();
    double const kappaD = centimetresPerAxis / (scale[0] + scale[1] + scale[2]);
    float const kappa = static_cast<float>(kappaD);

    quelt_sdk::Input inputs[shapeInputCount];
    float constant[shapeInputCount];
    for (int i = 0; i < shapeInputCount; ++i) {
        inputs[i] = grass.findInput(shapeInputNames[i]);
        constant[i] = static_cast<float>(settle(i, inputs[i].asReal(false, nullptr)));
    }

    std::uint64_t const n = points.size;
    if (frames.size != n || uvs.size != uvChannelCount * n) {
        free();
        return false;
    }
    if (n == 0) {
        free();
        valid = true;
        return true;
    }

    // A connected input is read at each root through one context per input,
    // moved to the root's UV sets and position.
    EvaluateContext contexts[shapeInputCount];
    bool connected[shapeInputCount];
    bool anyConnected = false;
    for (int i = 0; i < shapeInputCount; ++i) {
        connected[i] = !inputs[i].isNull() && inputs[i].connected();
        if (connected[i])
            contexts[i] = EvaluateContext::make(path, inputs[i], &uvs[0], points[0], true);
        anyConnected = anyConnected || connected[i];
    }
    bool const bendConnected = connected[inBend] || connected[inRoundness];
    Bend const fixedBend = bendOf(constant[inBend], constant[inRoundness]);

    bool const areaMapping = grass.findInput("mapping").asString(false, nullptr) == String("area");
    Vector<float4, true> blades;
    Vector<float2, true> bladeUvs;
    if (!blades.create(4 * n) || (areaMapping && !bladeUvs.create(n))) {
        logDevInfo("blades.create(%llu) failed.", static_cast<unsigned long long>(4 * n));
        free();
        return false;
    }

    PcgRng direction = startStream(directionStream);
    PcgRng lengths = startStream(lengthStream);
    PcgRng thinning = startStream(thinningStream);
    float value[shapeInputCount];
    std::memcpy(value, constant, sizeof value);
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        float3 const p = points[i];
        float2 const* rootUvs = &uvs[uvChannelCount * i];
        TangentFrame const& frame = frames[i];
        if (anyConnected) {
            for (int k = 0; k < shapeInputCount; ++k) {
                if (!connected[k])
                    continue;
                EvaluateContext const at = contexts[k].dup(rootUvs, p);
                double const v = evaluatedAsReal(k) ? at.asReal() : double(at.asFloat());
                value[k] = static_cast<float>(settle(k, v));
            }
        }
        // Every root draws from all three streams, kept or not, so that the
        // blades that stay keep their shape when the thinning changes.
        float const uDirection = static_cast<float>(direction.uniformUInt()) * toTwo;
        float const uLength = static_cast<float>(lengths.uniformUInt()) * toTwo;
        float const uThinning = static_cast<float>(thinning.uniformUInt()) * toOne;

        float const d = std::min(value[inDensityMultiplier], 1.f);
        if (uThinning >= std::max(d, 0.f))
            continue;
        float const variation = value[inLengthVariation];
        float L = value[inLength] * kappa;
        L = (L - variation * L + uLength * variation * L) * value[inLengthMultiplier];
        if (L <= shortestBlade)
            continue;

        float const rotation = value[inRotation];
        float const spread = value[inRotationVariation];
        float const theta = twoPiF * (rotation - spread + uDirection * spread);
        float3 t = frame.tangent;
        t.rotateByAxis(frame.normal, theta);
        float3 const nrm = frame.normal;

        float const rb = value[inBaseRadius] * kappa;
        float const rt = value[inTipRadius] * kappa;
        float const S = L * value[inStiffness];
        float const B = L - S;
        Bend const b = bendConnected ? bendOf(value[inBend], value[inRoundness]) : fixedBend;

        float4* out = &blades[4 * kept];
        float3 const p1 = madd(p, nrm, S);
        float3 const p2 = madd(madd(p, t, b.h * B), nrm, S + b.v * B);
        float3 const p3 = madd(madd(p, t, b.s * B), nrm, S + b.c * B);
        out[0] = float4{p.x, p.y, p.z, rb};
        out[1] = float4{p1.x, p1.y, p1.z, rb + (rt - rb) / 3.f};
        out[2] = float4{p2.x, p2.y, p2.z, rb + (rt - rb) * 2.f / 3.f};
        out[3] = float4{p3.x, p3.y, p3.z, rt};
        if (areaMapping)
            bladeUvs[kept] = rootUvs[0];
        ++kept;
    }

    free();
    bool made = segments.create(kept);
    if (!made) {
        logDevInfo("segments.create(%llu) failed.", static_cast<unsigned long long>(kept));
    } else if (kept == n) {
        // Every root kept its blade: the blades are the control points.
        controlPoints = std::move(blades);
    } else {
        made = controlPoints.create(4 * kept);
        if (!made)
            logDevInfo("controlPoints.create(%llu) failed.", static_cast<unsigned long long>(4 * kept));
        else if (kept != 0)
            std::memcpy(controlPoints.data, blades.data, sizeof(float4) * 4 * kept);
    }
    if (!made) {
        // Segments without their points would send Embree past the array.
        segments.free();
        controlPoints.free();
        kept = 0;
    }
    blades.free();
    for (std::uint64_t j = 0; j < kept; ++j)
        segments[j] = static_cast<std::uint32_t>(4 * j);
    logDevInfo("       nTotalBlades: %d, nCurves: %d, nVertices: %d", int(kept), int(kept), int(4 * kept));
    if (areaMapping && curveUvs.create(kept) && kept != 0)
        std::memcpy(curveUvs.data, bladeUvs.data, sizeof(float2) * kept);
    updateBoundingBox();
    valid = true;
    return true;
}

} // namespace tq::quelt
