/*
 * Turns the inputs of a pass node and a settings node into one PassSettings record. Small readers
 * fetch each input by name and fall back to zero or empty text when the node or input is missing;
 * the static clamps then bring bounce, noise and sample values into range. The clamps keep no
 * state, so they can also be called on their own.
 */
#include "engine/solvers/pass_settings.h"

#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Samples per pixel without a limit of the pass's own.
constexpr double kNoLimit = 4294967295.0;
// Per step of noise target below the most: the budget of a render that stops
// on noise alone.
constexpr double kSamplesPerNoiseStep = 100000.0;
// A "samplesLimit" this small or smaller is no limit.
constexpr double kNoLimitBelow = 1e-6;

// Tests the node first, so a null node gives an empty Input and the readers below need only one
// check.
quelt_sdk::Input find(quelt_sdk::Node const& node, char const* name)
{
    return node ? node.findInput(String(name)) : quelt_sdk::Input();
}

long long readInt(quelt_sdk::Node const& node, char const* name)
{
    quelt_sdk::Input const input = find(node, name);
    return input ? input.asInt(true) : 0;
}

unsigned long long readUInt(quelt_sdk::Node const& node, char const* name)
{
    quelt_sdk::Input const input = find(node, name);
    return input ? input.asUInt(true) : 0;
}

double readReal(quelt_sdk::Node const& node, char const* name)
{
    quelt_sdk::Input const input = find(node, name);
    return input ? input.asReal(true) : 0.0;
}

String readText(quelt_sdk::Node const& node, char const* name, bool evaluate)
{
    quelt_sdk::Input const input = find(node, name);
    return input ? input.asString(evaluate) : String();
}

} // namespace

std::uint32_t PassSettings::bounceLimit(long long value)
{
    // Tested before the clamp, which would turn -1 into 0. Other negatives do end at 0: -5 gives
    // 0, 400 gives 250.
    if (value == -1)
        return kMaxBounces;
    return static_cast<std::uint32_t>(std::clamp<long long>(value, 0, kMaxBounces));
}

int PassSettings::targetNoiseOf(quelt_sdk::Node const& pass, bool interactive)
{
    if (interactive)
        return kInteractiveTargetNoise;
    // Clamped as long long before narrowing, so a huge stored value cannot wrap into the range.
    return static_cast<int>(std::clamp<long long>(readInt(pass, "targetNoise"), 0, kMaxTargetNoise));
}

std::uint32_t PassSettings::samplesPerPixelLimit(double thousands, int targetNoise)
{
    // 0.0005 thousand is 0.5 samples and is raised to 1; zero, negative and NaN values fail the
    // comparison and count as unset.
    double x = kSamplesPerLimitUnit * thousands;
    if (x > kNoLimitBelow)
        x = std::max(x, 1.0);
    else if (targetNoise > 0)
        x = (kMaxTargetNoise + 1 - std::min(std::max(targetNoise, 1), kMaxTargetNoise)) * kSamplesPerNoiseStep;
    else
        x = kNoLimit;
    // The cap keeps the conversion defined: a double beyond the 32-bit range must not be cast.
    return static_cast<std::uint32_t>(std::min(x, kNoLimit));
}

PassSettings PassSettings::read(quelt_sdk::Node const& pass, quelt_sdk::Node const& settings, bool interactive)
{
    PassSettings s;
    s.solver = readText(pass, "solver", true);
    s.engineMode = pass && pass.hasInput(String("engineMode"), quelt_sdk::AttrType::String)
                       ? pass.input(String("engineMode")).asString(true)
                       : String();
    s.targetLevel = readUInt(pass, "targetLevel");
    s.timeLimitSeconds = readReal(pass, "timeLimit") * 60.0;
    s.saveImage = readInt(pass, "saveImage");
    s.saveQsi = readInt(pass, "saveQsi");

    s.caustics = readText(pass, "caustics", true);
    s.causticsComplexity = readUInt(pass, "causticsComplexity");
    // A missing input reads as 0, so it gives no bounces rather than the member's default of
    // kMaxBounces.
    s.bouncesDiffuse = bounceLimit(readInt(pass, "bouncesDiffuse"));
    s.bouncesSpecular = bounceLimit(readInt(pass, "bouncesSpecular"));
    s.bouncesGlossy = bounceLimit(readInt(pass, "bouncesGlossy"));
    s.bouncesRefraction = bounceLimit(readInt(pass, "bouncesRefraction"));
    s.bouncesScattering = bounceLimit(readInt(pass, "bouncesScattering"));
    s.bouncesVolumetric = bounceLimit(readInt(pass, "bouncesVolumetric"));
    s.clampGlossyInd = static_cast<float>(readReal(pass, "clampGlossyInd"));
    s.causticSharpness = static_cast<float>(readReal(pass, "causticSharpness"));
    s.alpha = readText(pass, "alpha", false);

    s.targetNoise = targetNoiseOf(pass, interactive);
    // Needs targetNoise set just above: an interactive render without a limit gets (11 - 8) *
    // 100000 = 300000 samples.
    s.samplesLimit = samplesPerPixelLimit(readReal(pass, "samplesLimit"), s.targetNoise);

    // Without a settings node the text is empty, which leaves the preview on.
    s.iprPreview = !(readText(settings, "iprPreview", true) == "off");
    return s;
}

} // namespace tq::quelt
