// The directional light and the sun: a distant disc whose angular size only
// normalises its radiance; the engine scene and the environment size the
// disc itself.

#include "engine/environment/emitter_directional.h"

#include "engine/environment/environment.h"
#include "engine/sampling/concentric_disk.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::quelt {

namespace {

constexpr double degreesToRadians = 0.017453292519943295;
// tan of half the sun's default angular diameter.
constexpr double sunHalfTangent = 0.004649117556747807;

// The null test comes first, so the node of an empty light simply matches no type.
bool isType(quelt_sdk::Node const& node, char const* type)
{
    return !node.isNull() && node.isTypeOf(String(type));
}

// Has no null test of its own: callers first make sure, through `isType` or the guards in
// `onPrepare`, that the node exists.
double real(quelt_sdk::Node const& node, char const* name)
{
    return node.findInput(String(name)).asReal(true, nullptr);
}

} // namespace

EmitterDirectional::EmitterDirectional() : EmitterDirectional(quelt_sdk::Node()) {}

// The base sees `node_` before the body moves it away; `initialize` then does the reading, so a
// new light and a re-read one take the same path.
EmitterDirectional::EmitterDirectional(quelt_sdk::Node node_) : Emitter(node_)
{
    isSun = false;
    initialize(std::move(node_));
}

EmitterDirectional::~EmitterDirectional() = default;

// Resets node, sun flag, environment and colour before reading, so one object can be read again
// from another node. A type other than the two tested below leaves an empty white light, and the
// result is true even then.
bool EmitterDirectional::initialize(quelt_sdk::Node from)
{
    initializeCommonNodeAttributes(from);
    // `radianceScale` is worked out only in `onPrepare`, so a re-read light needs that step again.
    needsPrepare = 1;
    node = quelt_sdk::Node();
    isSun = false;
    if (isType(from, "solarContext")) {
        node = from;
        isSun = true;
        // Asked inside the solar context branch, so only a node that is both types can lose its
        // illumination here.
        if (isType(from, "skyDome") && !from.findInput(String("sunShadows")).asBool(false, nullptr))
            lightFlags |= noIllumination;
    } else if (isType(from, "directionalLight")) {
        node = from;
    }
    // The pointer is borrowed and cleared on each read: an environment has to be attached after
    // `initialize`, or the light falls back to its own colour.
    environment = nullptr;
    lightColor = Rgb{1.f, 1.f, 1.f};
    // The common set-up read the colour of the previous node; a light
    // without a colour of its own must not keep it.
    colorInput = quelt_sdk::Input();
    if (isType(node, "directionalLight")) {
        colorInput = node.findInput(String("color"));
        math::Rgbad const c = colorInput.asRgba(true, nullptr);
        // Channels are capped at 1, so 1.5 becomes 1; brightness comes from the intensity and
        // multiplier instead.
        lightColor = Rgb{static_cast<float>(std::min(c[0], 1.0)), static_cast<float>(std::min(c[1], 1.0)),
                         static_cast<float>(std::min(c[2], 1.0))};
    }
    lobeCount = 0;
    // Room for the header and the one spectrum that `emissionOf` finds right behind it; with less,
    // `onHit` would write past the stated size.
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(SpecF));
    return true;
}

// Anything but a directional light, an empty node included, gets the sun's default size. The lower
// bound keeps the tangent in `onPrepare` above zero, so its division stays finite; the upper one
// keeps the half angle at 60 degrees, clear of the tangent's pole.
double EmitterDirectional::computeAngularSizeLight() const
{
    double size = isType(node, "directionalLight") ? real(node, "size") : sunAngularDiameterDegrees;
    size = std::clamp(size, 0.0001, 120.0);
    return size * degreesToRadians;
}

void EmitterDirectional::onPrepare()
{
    if (isSun || !node.isNull()) {
        // `k` is the default sun's disc area over this light's, as the squared ratio of the
        // half-angle tangents. The default size gives about 1; a size of 1 degree gives 0.00465 /
        // 0.00873 = 0.533, so `k` is about 0.284 and the wider disc gets less radiance.
        double const halfTangent = std::tan(computeAngularSizeLight() * 0.5);
        double const ratio = sunHalfTangent / halfTangent;
        double const k = ratio * ratio;
        if (!isSun) {
            multiplier = static_cast<float>(real(node, "multiplier"));
            double scale = double(multiplier) * real(node, "intensity") * 1000000.0;
            // Only the exact keyword keeps the power: any other output keeps
            // the radiance whatever the size.
            if (node.findInput(String("output")).asString(false, nullptr) == String("absolute"))
                scale *= k;
            radianceScale = static_cast<float>(scale);
        } else {
            multiplier = isType(node, "directionalLight") ? static_cast<float>(real(node, "multiplier")) : 1.f;
            radianceScale = static_cast<float>(double(multiplier) * k);
        }
    }
    flags |= prepared;
}

void EmitterDirectional::colourRadiance(SpecF& out, VectorizedData const& spectral) const noexcept
{
    colourSpectrum(out, lightColor, spectral);
    // A white reference near zero turns the light black instead of dividing by it.
    float const factor = whiteRadiant > 1e-9 ? static_cast<float>(radianceScale / whiteRadiant) : 0.f;
    for (float& v : out.v)
        v *= factor;
}

// Works the emission out once and keeps it behind the context header, where `onRadianceByHit`
// picks it up. After a false return nothing has been stored there by this method.
bool EmitterDirectional::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
                               SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    bool const hit = Emitter::onHit(ctx, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath);
    if (!hit)
        return false;
    SpecF& emission = emissionOf(ctx);
    // `wo` leads away from the disc while the environment takes the direction toward the sun,
    // hence the sign change.
    if (environment != nullptr)
        environment->onComputeSunRadiance(emission, *ctx.spectral, float3{-wo.x, -wo.y, -wo.z}, radianceScale);
    else
        colourRadiance(emission, *ctx.spectral);
    return true;
}

// The light has no scattering lobes, so the samples stay as the caller passed them.
void EmitterDirectional::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void EmitterDirectional::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const
{
}

// A light path from `position`, a point of the distant disc, toward a point
// of the scene's disc facing it; the path starts just outside the scene's
// bounding sphere and crosses the whole scene. The density is that of the
// scene disc's point seen from `position`: the distance squared over the
// disc area and the cosine at the disc.
double EmitterDirectional::onTrace(SpecF& weight, double3& origin, double3& position, double3& direction,
                                   TangentFrame const& frame, double2 u) const
{
    // Each return of 0 below comes before the outputs are assigned: after a 0, `weight`, `origin`
    // and `direction` hold nothing new. The negated comparison also turns away a NaN length.
    double3 axis = sub(sceneCenter, position);
    double const axisLength = std::sqrt(dot(axis, axis));
    if (!(axisLength > 0.0))
        return 0.0;
    axis = double3{axis.x / axisLength, axis.y / axisLength, axis.z / axisLength};
    TangentFrame const disc(float3{static_cast<float>(axis.x), static_cast<float>(axis.y), static_cast<float>(axis.z)});
    double3 const t = widen(disc.tangent);
    double3 const b = widen(disc.bitangent);

    // `polar.x` is the radius as a fraction of the scene's radius, `polar.y` the angle around the
    // axis.
    double2 const polar = concentricDiskPolar(u);
    double const phi = polar.y;
    double const r = polar.x * sceneRadius;
    double const c = std::cos(phi) * r;
    double const s = std::sin(phi) * r;
    double3 const p{sceneCenter.x + c * t.x + s * b.x, sceneCenter.y + c * t.y + s * b.y,
                    sceneCenter.z + c * t.z + s * b.z};

    double3 const toP = sub(p, position);
    double const distance2 = dot(toP, toP);
    double const distance = std::sqrt(distance2);
    if (!(distance > 0.0))
        return 0.0;
    double3 const dir{toP.x / distance, toP.y / distance, toP.z / distance};
    // Turns away directions that graze the emitting disc or leave through its back.
    double const cosEmit = dot(dir, widen(frame.normal));
    if (cosEmit < 1e-6)
        return 0.0;
    double const cosDisc = dot(axis, dir);
    if (!(cosDisc > 0.0))
        return 0.0;
    // With a distance of 100, an inverse area of 0.01 and a cosine of 1 the density is 10000 *
    // 0.01 = 100; a `cosEmit` of 1 then gives a weight of 0.01.
    double const x = distance2 * sceneDiskAreaInv / cosDisc;
    direction = dir;
    // Steps back from the disc point, not from the distant `position`: through the disc's centre
    // the path starts 1.01 radii from the scene's centre.
    double const back = sceneRadius * 1.01;
    origin = double3{p.x - dir.x * back, p.y - dir.y * back, p.z - dir.z * back};
    weight = specFilled(static_cast<float>(cosEmit / x));
    return x;
}

bool EmitterDirectional::onRadianceRequireChannelsUV() const
{
    return !colorInput.isNull() && colorInput.connected();
}

// Valid only after `onHit` returned true for this context, since that call fills the slot read
// here.
void EmitterDirectional::onRadianceByHit(SpecF& radiance, MaterialContext const& ctx, float3) const
{
    radiance = emissionOf(ctx);
}

// No hit context exists here, so the radiance is worked out afresh; `sample.direction` already
// points toward the sun and keeps its sign.
void EmitterDirectional::onRadianceByDL(SpecF& radiance, VectorizedData const& spectral,
                                        SampleEmitterDL const& sample) const
{
    if (environment != nullptr)
        environment->onComputeSunRadiance(radiance, spectral, sample.direction, radianceScale);
    else
        colourRadiance(radiance, spectral);
}

// `direction` travels from the light into the scene, so it is reversed for the environment, as in
// `onHit`.
void EmitterDirectional::onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const&,
                                         float3 direction, float2 const*) const
{
    if (environment != nullptr)
        environment->onComputeSunRadiance(radiance, spectral, float3{-direction.x, -direction.y, -direction.z},
                                          radianceScale);
    else
        colourRadiance(radiance, spectral);
}

double EmitterDirectional::onTracePdf(double3 const& dir, double3 const& position, TangentFrame const& frame) const
{
    double3 const t = widen(frame.tangent);
    double3 const b = widen(frame.bitangent);
    double3 const n = widen(frame.normal);
    // `dir` is given in the coordinates of `frame`, with z along the normal, and is turned to
    // world space to be compared with the scene's centre. `onTrace` hands out world directions,
    // which have to be converted before they are passed here.
    double3 const world{dir.x * t.x + dir.y * b.x + dir.z * n.x, dir.x * t.y + dir.y * b.y + dir.z * n.y,
                        dir.x * t.z + dir.y * b.z + dir.z * n.z};
    double3 const d = sub(sceneCenter, position);
    double const d2 = dot(d, d);
    double const length = std::sqrt(d2);
    if (!(length > 0.0))
        return 0.0;
    double const c = dot(d, world) / length;
    // Directions at or beyond a right angle to the scene never come from
    // onTrace: they have no density.
    if (!(c > 0.0))
        return 0.0;
    return d2 * sceneDiskAreaInv / c;
}

bool EmitterDirectional::onIsSun() const
{
    return isSun;
}

} // namespace tq::quelt
