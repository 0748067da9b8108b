// The path tracer's render parameters, read from the render pass and the
// scene's settings node at every start. The mappings apply to any stored
// value, inside the definitions' ranges or not: a scene file may hold
// anything.

#include "engine/rireri/cpu/rirericpu.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>

namespace tq::quelt::rireri::cpu {

namespace {

// An input the node does not have reads as 0, false or "" without a log line.
quelt_sdk::Input find(quelt_sdk::Node const& node, char const* name)
{
    return node ? node.findInput(String(name)) : quelt_sdk::Input();
}

long long readInt(quelt_sdk::Node const& node, char const* name)
{
    quelt_sdk::Input const input = find(node, name);
    return input ? input.asInt(true) : 0;
}

float readReal(quelt_sdk::Node const& node, char const* name)
{
    quelt_sdk::Input const input = find(node, name);
    return input ? static_cast<float>(input.asReal(true)) : 0.0f;
}

String readString(quelt_sdk::Node const& node, char const* name, bool eval)
{
    quelt_sdk::Input const input = find(node, name);
    return input ? input.asString(eval) : String();
}

// -1 is "as many as possible".
std::uint8_t bounceLimit(long long v)
{
    if (v == -1)
        return 250;
    return static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 250));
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
    quelt_sdk::Node const& pass = passNode;
    parameters.bouncesDiffuse = bounceLimit(readInt(pass, "bouncesDiffuse"));
    parameters.bouncesGlossy = bounceLimit(readInt(pass, "bouncesGlossy"));
    parameters.bouncesRefraction = bounceLimit(readInt(pass, "bouncesRefraction"));
    parameters.bouncesScattering = bounceLimit(readInt(pass, "bouncesScattering"));
    parameters.bouncesVolumetric = bounceLimit(readInt(pass, "bouncesVolumetric"));
    parameters.clampGlossyInd = ClampGlossyFromPercent(readReal(pass, "clampGlossyInd"));
    parameters.causticSharpness = CausticSharpnessFromPercent(readReal(pass, "causticSharpness"));
    // The film compares the text as stored, so no connection is followed.
    parameters.alpha = readString(pass, "alpha", false);
    parameters.iprPreview = readString(settingsNode, "iprPreview", true) == "off" ? 0u : 4u;
}

int Solver::targetNoise() const
{
    if (interactive)
        return 8;
    return static_cast<int>(std::clamp<long long>(readInt(passNode, "targetNoise"), 0, 10));
}

bool Solver::shouldDenoise(bool atEnd) const
{
    if (interactive) {
        quelt_sdk::Input const input = find(settingsNode, "iprDenoise");
        return input && input.asBool(true);
    }
    String const mode = readString(passNode, "denoiseImage", true);
    if (mode.compareNoCase(String("never")) == 0)
        return false;
    if (mode.compareNoCase(String("atEachUpdate")) == 0)
        return true;
    return atEnd;
}

} // namespace tq::quelt::rireri::cpu
