#pragma once

// The render settings of a beauty pass, read from the pass node (and the
// scene's settings node) in one place, each with its one clamp. The render
// core hands them to a solver as text parameters (SolverParameter), the path
// tracer takes its record from here at every start, and the progress reports
// carry what a host needs of them; nothing else reads these inputs.
//
// The mappings apply to any stored value, inside the definitions' ranges or
// not: a scene file may hold anything.

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

struct PassSettings {
    // The most bounces of one kind a path may take; the definitions' range
    // ends here and -1 ("use the maximum") asks for it.
    static constexpr std::uint32_t kMaxBounces = 250;
    // The noise target the interactive preview renders to.
    static constexpr int kInteractiveTargetNoise = 8;
    static constexpr int kMaxTargetNoise = 10;
    // "samplesLimit" counts thousands of samples per pixel.
    static constexpr double kSamplesPerLimitUnit = 1000.0;

    // ---- Which solver, and when it stops ---------------------------------------------
    String solver;                      // "solver"
    String engineMode;                  // "engineMode" when it is a text input, else empty
    unsigned long long targetLevel = 0; // "targetLevel"
    double timeLimitSeconds = 0.0;      // "timeLimit" (minutes) in seconds
    // -1 never, 0 at the end of rendering, k every k × 10 minutes (or from level k).
    long long saveImage = 0;
    long long saveQsi = 0;

    // ---- Light transport --------------------------------------------------------------
    String caustics;                           // "caustics"
    unsigned long long causticsComplexity = 0; // "causticsComplexity", percent
    // Bounce limits, each 0 to kMaxBounces.
    std::uint32_t bouncesDiffuse = kMaxBounces;
    std::uint32_t bouncesSpecular = kMaxBounces;
    std::uint32_t bouncesGlossy = kMaxBounces;
    std::uint32_t bouncesRefraction = kMaxBounces;
    std::uint32_t bouncesScattering = kMaxBounces;
    std::uint32_t bouncesVolumetric = kMaxBounces;
    float clampGlossyInd = 0.0f;   // percent, as stored
    float causticSharpness = 0.0f; // percent, as stored
    String alpha;                  // "alpha" as stored: the film compares the text, no connection is followed

    // ---- Sampling ---------------------------------------------------------------------
    int targetNoise = 0;            // 0 to 10; the interactive preview's own in interactive mode
    std::uint32_t samplesLimit = 0; // most samples one pixel may take

    // ---- From the settings node -------------------------------------------------------
    bool iprPreview = false; // "iprPreview" is anything but exactly "off"

    // Every setting of `pass`, and of `settings`, with its clamp. An input the
    // node does not have reads as 0, false or the empty text.
    static PassSettings read(quelt_sdk::Node const& pass, quelt_sdk::Node const& settings, bool interactive);

    // The clamps, for readers that receive a setting as text or ask again
    // during a render.
    // -1 gives kMaxBounces; any other value v gives min(max(v, 0), kMaxBounces).
    static std::uint32_t bounceLimit(long long value);
    // The pass's "targetNoise" as the solver uses it.
    static int targetNoiseOf(quelt_sdk::Node const& pass, bool interactive);
    // Samples per pixel from "samplesLimit" (thousands): at least 1 when one
    // is set; without one, a budget that follows the noise target (500,000 at
    // the default 6), or no limit at all without a noise target either.
    static std::uint32_t samplesPerPixelLimit(double thousands, int targetNoise);
};

} // namespace tq::quelt
