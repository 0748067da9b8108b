// The point light: a constant colour scaled by intensity and multiplier,
// radiated uniformly over the sphere of directions.

#include "engine/lights/emitter_point.h"

#include "engine/util/math_constants.h"
#include <algorithm>
#include <utility>

namespace tq::quelt {

namespace {

// A missing input reads as 0, not as a default of 1, so a node lacking either intensity or
// multiplier gives a dark light.
double realInput(quelt_sdk::Node const& node, char const* name)
{
    if (node.isNull() || !node.hasInput(String(name), quelt_sdk::AttrType::Null))
        return 0.0;
    return node.findInput(String(name)).asReal(true, nullptr);
}

} // namespace

EmitterPoint::EmitterPoint(quelt_sdk::Node node_) : Emitter(std::move(node_))
{
    (void)initialize();
}

// Lets a derived light run its own set-up instead of this class's initialize. The derived
// constructor must then call initializeLight and set intensityScale itself, as EmitterIES does.
EmitterPoint::EmitterPoint(quelt_sdk::Node node_, Uninitialized) : Emitter(std::move(node_)) {}

void EmitterPoint::initializeLight()
{
    Emitter::initialize();
    colorInput = !node.isNull() && node.hasInput(String("color"), quelt_sdk::AttrType::Null)
                     ? node.findInput(String("color"))
                     : quelt_sdk::Input();
    lightColor = Rgb{0.f, 0.f, 0.f};
    if (!colorInput.isNull()) {
        math::Rgbad const c = colorInput.asRgba(true, nullptr);
        // Channels are capped at 1 one by one, so (2, 0.5, 0.25) becomes (1, 0.5, 0.25); greater
        // brightness has to come from the intensity.
        lightColor = Rgb{static_cast<float>(std::min(c[0], 1.0)), static_cast<float>(std::min(c[1], 1.0)),
                         static_cast<float>(std::min(c[2], 1.0))};
    }
    colorConnected = !colorInput.isNull() && colorInput.connected();
    lobeCount = 0;
    // No emission spectrum is reserved behind the context, since onHit never accepts a hit that
    // would store one.
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext));
}

bool EmitterPoint::initialize()
{
    initializeLight();
    // An intensity of 100 with a multiplier of 2 gives 1.2.
    intensityScale = static_cast<float>(realInput(node, "intensity") * 0.006 * realInput(node, "multiplier"));
    return true;
}

void EmitterPoint::onPrepare()
{
    // Only the connection flag is refreshed here; lightColor keeps the value read at
    // initialization.
    colorConnected = !colorInput.isNull() && colorInput.connected();
    flags |= prepared;
}

// No path can reach a point.
bool EmitterPoint::onHit(MaterialContext&, RandomManager&, float3, float3, SpecF const&, SpecF const*, unsigned,
                         bool) const
{
    return false;
}

void EmitterPoint::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void EmitterPoint::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

// The direction is the frame's normal and the random pair goes unused, so the spread of directions
// comes from the frames the caller passes in.
double EmitterPoint::onTrace(SpecF& weight, double3& origin, double3& position, double3& direction,
                             TangentFrame const& frame, double2) const
{
    direction = double3{frame.normal.x, frame.normal.y, frame.normal.z};
    origin = position;
    // The weight is the reciprocal of the returned density, so their product is 1.
    weight = specFilled(fourPiF);
    return invFourPi;
}

bool EmitterPoint::onRadianceRequireChannelsUV() const
{
    return colorConnected;
}

void EmitterPoint::onRadianceByHit(SpecF&, MaterialContext const&, float3) const {}

// Shared by direct lighting and light paths, so both carry the same radiance. Neither direction
// nor distance enters.
void EmitterPoint::radiance(SpecF& out, VectorizedData const& spectral) const noexcept
{
    if (!(whiteRadiant > 1e-9))
        return;
    float const factor = static_cast<float>(intensityScale / whiteRadiant);
    colourSpectrum(out, lightColor, spectral);
    for (float& v : out.v)
        v *= factor;
}

void EmitterPoint::onRadianceByDL(SpecF& out, VectorizedData const& spectral, SampleEmitterDL const&) const
{
    radiance(out, spectral);
}

void EmitterPoint::onTraceRadiance(SpecF& out, VectorizedData const& spectral, EmitterSample const&, float3,
                                   float2 const*) const
{
    radiance(out, spectral);
}

double EmitterPoint::onTracePdf(double3 const&, double3 const&, TangentFrame const&) const
{
    // Must stay equal to the density onTrace returns.
    return invFourPi;
}

} // namespace tq::quelt
