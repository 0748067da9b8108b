#pragma once

// Film and camera response curves as a tone-mapping operator: each RGB channel
// of the exposed colour is looked up in the named product's response curve,
// which maps relative irradiance to relative brightness. The curves are
// built-in constant tables; the operator only points at them, so selecting a
// curve copies nothing.

#include "core/text/tq_string.h"
#include "engine/camera/tonemapping.h"

class CameraResponseFunctions final : public tq::quelt::Tonemapping {
public:
    float const* irradiance = nullptr;
    float const* redCurve = nullptr;
    float const* greenCurve = nullptr;
    float const* blueCurve = nullptr;
    float exposure = 0.0f;
    float burn = 0.0f;

    // The default curve KODACHROME_64CD with exposure 100 and burn 1.
    CameraResponseFunctions();

    // Selects the curve by its exact name (case and blanks count). An unknown
    // name is logged as an error and returns false; the previous curve stays,
    // the new exposure and burn are taken either way.
    bool initialize(tq::String const& model, float exposure, float burn);

    tq::quelt::float3 onCompute(tq::quelt::float3 xyz) const override;
};

namespace tq::quelt::impl {

// The packed tables (axis first, then red, green, blue of each curve), unpacked
// on first use and kept for the life of the process; null when the embedded
// data is damaged.
float const* cameraResponseTables() noexcept;

// Brightness of v on a curve over the shared axis: the axis sample at or
// below v (the one a bisection finds) and a linear blend to the next.
float cameraResponseLookup(float const* axis, float const* curve, float v) noexcept;

} // namespace tq::quelt::impl
