// The path tracer's render parameters, taken from the pass's settings
// (engine/solvers/pass_settings.h, the one reader of those inputs) at every
// start, and the two queries that look at the nodes again while it renders.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/solvers/pass_settings.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt::rireri::cpu {

namespace {

// An input the node does not have reads as "" without a log line.
String readString(quelt_sdk::Node const& node, char const* name)
{
    quelt_sdk::Input const input = node ? node.findInput(String(name)) : quelt_sdk::Input();
    return input ? input.asString(true) : String();
}

std::uint8_t bounces(std::uint32_t limit)
{
    return static_cast<std::uint8_t>(limit);
}

} // namespace

float ClampGlossyFromPercent(float x)
{
    if (!(x > 0.0f))
        return 1.0e24f;
    if (x >= 100.0f)
        return 1.0f;
    float t = x * -0.0317f + 3.17f;
    t = t * t;
    t = t * t;
    return t + 1.0f;
}

float CausticSharpnessFromPercent(float x)
{
    float v = 0.01f * x;
    v = v > 1.0f ? 1.0f : v;
    v = v < 0.0f ? 0.0f : v;
    return v * 0.9f;
}

void Solver::setParameters()
{
    PassSettings const s = PassSettings::read(passNode, settingsNode, interactive);
    parameters.bouncesDiffuse = bounces(s.bouncesDiffuse);
    parameters.bouncesGlossy = bounces(s.bouncesGlossy);
    parameters.bouncesRefraction = bounces(s.bouncesRefraction);
    parameters.bouncesScattering = bounces(s.bouncesScattering);
    parameters.bouncesVolumetric = bounces(s.bouncesVolumetric);
    parameters.clampGlossyInd = ClampGlossyFromPercent(s.clampGlossyInd);
    parameters.causticSharpness = CausticSharpnessFromPercent(s.causticSharpness);
    parameters.alpha = s.alpha;
    parameters.iprPreview = s.iprPreview ? 4u : 0u;
    parameters.samplesLimit = s.samplesLimit;
    parameters.noiseThreshold = NoiseThreshold(s.targetNoise);
    parameters.saveImage = s.saveImage;
    // Not in the pass's layout: a developer's switch.
    quelt_sdk::Input const raster = passNode ? passNode.findInput(String("devRaster")) : quelt_sdk::Input();
    devRaster = raster && raster.asBool(true);
}

int Solver::targetNoise() const
{
    return PassSettings::targetNoiseOf(passNode, interactive);
}

bool Solver::shouldDenoise(bool atEnd) const
{
    if (interactive) {
        quelt_sdk::Input const input = settingsNode ? settingsNode.findInput(String("iprDenoise")) : quelt_sdk::Input();
        return input && input.asBool(true);
    }
    String const mode = readString(passNode, "denoiseImage");
    if (mode.compareNoCase(String("never")) == 0)
        return false;
    if (mode.compareNoCase(String("atEachUpdate")) == 0)
        return true;
    return atEnd;
}

} // namespace tq::quelt::rireri::cpu
