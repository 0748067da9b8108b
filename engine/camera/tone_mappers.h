#pragma once

// The operator set a sensor owns: one instance of each tone-mapping operator.
// Operators keep their parameters between selections; a selection overwrites
// only those of the operator it chooses.

#include "engine/camera/camera_response.h"
#include "engine/camera/sensor.h"
#include "engine/camera/tonemapping.h"
#include "engine/camera/vision_tone.h"

namespace tq::quelt {

struct Sensor::ToneMappers {
    ToneMappers() noexcept
    {
        // The Reinhard operator starts with a burn of 0.75; the others keep
        // their own defaults (the filmic coefficients all 0, white scale 0).
        reinhard.exposure = 1.0f;
        reinhard.burn = 0.75f;
    }

    Reinhard reinhard;
    FalseColor falseColor;
    Aces2 aces;
    FilmicHable filmic;
    VisionTone visionTone;
    CameraResponseFunctions response;
};

} // namespace tq::quelt
