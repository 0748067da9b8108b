// Applying the render core's parameters to the parameter block. Names are
// exact; numbers are read the C library's way, so a text that is no number
// reads as 0.

#include "engine/solvers/solver_old.h"

#include "core/system/tq_logging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tq::quelt {

namespace {

// The pass's own clamp: a text the render core formats from the pass's
// settings is already inside it, and any other text gets the same mapping.
std::uint32_t bounces(String const& value)
{
    return PassSettings::bounceLimit(std::atoll(value.buf()));
}

// Writes `mode` on every path, so an unknown text replaces an earlier setting: it gives kFirst,
// for which both stopAtRequestedLevel and stopAtRequestedTime answer true.
void endingMode(String const& value, std::uint32_t& mode)
{
    if (value == "quality") {
        logWarning("quality target not supported yet");
        // Stored as kLevel, so stopAtRequestedQuality does not answer true for this text.
        mode = SolverParameters::kLevel;
    } else if (value == "level" || value == "targetNoiseOrLevel") {
        mode = SolverParameters::kLevel;
    } else if (value == "time" || value == "timeLimit") {
        mode = SolverParameters::kTime;
    } else if (value == "first" || value == "whicheverComesFirst") {
        mode = SolverParameters::kFirst;
    } else {
        logError("Invalid 'stopAt' parameter: %s", value.buf());
        mode = SolverParameters::kFirst;
    }
}

// Unlike endingMode, an unknown text leaves `mode` as it was: kAll from the block's default, or
// whatever an earlier call set.
void caustics(String const& value, std::uint32_t& mode)
{
    if (value == "complexityBased")
        mode = SolverParameters::kComplexityBased;
    else if (value == "directIndirect" || value == "all")
        mode = SolverParameters::kAll;
    else if (value == "onlyDirect")
        mode = SolverParameters::kOnlyDirect;
    else if (value == "none")
        mode = SolverParameters::kNone;
    else
        logError("Invalid 'caustics' parameter: %s", value.buf());
}

} // namespace

// Applies one parameter per call, and a later call for the same name overwrites the earlier value.
// A name that matches no branch is dropped without a log line.
void SolverOld::parameter(SolverParameter const& p)
{
    // The subclass goes first: a parameter it reports as handled never reaches the shared block.
    if (onParameter(p))
        return;

    SolverParameters& block = parameters;
    String const& name = p.name;
    String const& value = p.value;
    if (name == "interactive") {
        // Has to be set before `start`, because initialize picks the thread count and hostId by
        // it.
        interactive = value == "true";
    } else if (name == "endingMode") {
        endingMode(value, block.endingMode);
    } else if (name == "causticsComplexity") {
        // The text is a whole percentage: "25" gives 0.25, "250" is held at 1, and "0" or "0.5"
        // (read as 0) is raised to 0.01.
        block.causticsComplexity = std::clamp(float(std::atoi(value.buf())) * 0.01f, 0.01f, 1.0f);
    } else if (name == "caustics") {
        caustics(value, block.caustics);
    } else if (name == "bouncesDiffuse") {
        block.bouncesDiffuse = bounces(value);
    } else if (name == "bouncesSpecular") {
        block.bouncesSpecular = bounces(value);
    } else if (name == "renderSeconds") {
        block.renderSeconds = static_cast<float>(std::atof(value.buf()));
    } else if (name == "renderLevel") {
        int const level = std::clamp(std::atoi(value.buf()), 1, 100);
        // Level 100 means no sample limit rather than the scale's top value. Lower levels round up
        // to whole samples, and "0" or a non-number counts as level 1.
        block.renderLevelSamples = level == 100 ? kNoSampleLimit
                                                : static_cast<std::uint32_t>(std::ceil(ComputeNumSamplesFromLevel(level)));
    } else if (name == "directionalGuiding") {
        // The guiding switches turn off only for the exact text "off"; "false" or an empty text
        // leaves them on.
        block.directionalGuiding = value != "off";
    } else if (name == "dlGuiding") {
        block.dlGuiding = value != "off";
    } else if (name == "daGuiding") {
        block.daGuiding = value != "off";
    } else if (name == "rrGuiding") {
        block.rrGuiding = value != "off";
    } else if (name == "outputPath") {
        block.outputPath = value;
    } else if (name == "includeRenderInfo") {
        // Here the default is reversed: anything but "true" means off.
        block.includeRenderInfo = value == "true";
    } else if (name == "keepOutputFiles") {
        block.keepOutputFiles = value == "true";
    }
}

} // namespace tq::quelt
