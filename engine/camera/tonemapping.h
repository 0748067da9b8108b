#pragma once

// Tone-mapping operators: each turns the exposed CIE XYZ colour of a film
// pixel into an XYZ colour for display in which 1 is display white. The sensor
// owns one of each and keeps one active; onCompute runs once per pixel on the
// threads that generate an image, so it is const, reads only the parameters
// and allocates nothing. Whatever depends only on the parameters is formed
// when they are set.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class Tonemapping {
public:
    virtual ~Tonemapping() = default;
    virtual float3 onCompute(float3 xyz) const = 0;

protected:
    Tonemapping() = default;
    Tonemapping(Tonemapping const&) = default;
    Tonemapping& operator=(Tonemapping const&) = default;
};

// Luminance compression L / (1 + L) with a burn share b of the linear part
// kept: b = 1 is the plain linear operator, the chromaticity never changes.
class Reinhard final : public Tonemapping {
public:
    float exposure = 1.0f;
    float burn = 0.75f;

    float3 onCompute(float3 xyz) const override;
};

// Luminance as a colour ramp: black to blue, blue through green to yellow,
// yellow to red.
class FalseColor final : public Tonemapping {
public:
    float exposureBias = 1.0f;
    float gamma = 1.0f;

    void initialize(float bias, float g) noexcept
    {
        exposureBias = bias;
        gamma = g;
    }
    float3 onCompute(float3 xyz) const override;
};

// The rational fit of the academy's output transform, in linear Rec. 709.
class Aces2 final : public Tonemapping {
public:
    float exposure = 1.0f;

    float3 onCompute(float3 xyz) const override;
};

// The filmic curve with shoulder, linear section and toe, per RGB channel,
// scaled so that the white point maps to 1.
class FilmicHable final : public Tonemapping {
public:
    float A = 0.0f; // shoulder strength
    float B = 0.0f; // linear strength
    float C = 0.0f; // linear angle
    float D = 0.0f; // toe strength
    float E = 0.0f; // toe numerator
    float F = 0.0f; // toe denominator
    float exposureBias = 1.0f;
    float whiteScale = 0.0f;

    // The curve h of the stored coefficients.
    float curve(float x) const noexcept;
    // Custom coefficients; the white scale becomes 1/h(whitePoint).
    void setParameters(float a, float b, float c, float d, float e, float f, float bias,
                       float whitePoint) noexcept;
    // The fixed "uncharted2" curve: its exposure bias is always 2 and its white
    // scale that of a white point of 11.2.
    void setUncharted2() noexcept;
    float3 onCompute(float3 xyz) const override;
};

// What the film's compute kernels receive for the active operator: a mode and
// up to eight parameters in field order.
struct TonemappingKernelParams {
    std::uint32_t mode = 0;
    std::uint32_t count = 0;
    float params[8] = {};
};

// Reinhard: mode 0 (exposure, burn); Aces2: 1 (exposure); FilmicHable: 2 (its
// eight floats); FalseColor: 3 (bias, gamma). The kernels know no other curve,
// so any other operator gets mode 0 with (1, 1): unscaled linear output.
TonemappingKernelParams tonemappingKernelParams(Tonemapping const* op) noexcept;

} // namespace tq::quelt
