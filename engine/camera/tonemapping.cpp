/*
 * Maps a pixel's XYZ colour to display XYZ through one of four operators, and packs an operator's
 * parameters for the compute kernels. Reinhard and the false-colour ramp take their curve from
 * luminance alone, while the ACES and filmic operators convert to linear RGB, bend three channels
 * and convert back. The per-pixel methods only read parameters, so these have to be set
 * beforehand.
 */
#include "engine/camera/tonemapping.h"

#include "engine/camera/tonemapping_colour.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

float3 Reinhard::onCompute(float3 xyz) const
{
    float const l = exposure * xyz.y;
    // With exposure 1 and burn 0.75, Y = 1 gives t = 1.75 / 2 = 0.875, so the output luminance is
    // 0.875.
    float const t = (burn * l + 1.0f) / (1.0f + l);
    float const s = exposure * t;
    return {xyz.x * s, l * t, xyz.z * s};
}

float3 FalseColor::onCompute(float3 xyz) const
{
    // A negative (or undefined) luminance would give NaN under a fractional
    // power and poison the hue ramp; it shows as black like zero does.
    float const y = xyz.y * exposureBias;
    float const v = y > 0.0f ? std::pow(y, gamma) : 0.0f;
    float3 rgb;
    if (v < 0.1f) {
        // The fade reaches full blue at v = 0.1, where the next branch starts at hue 260 - 20 =
        // 240, so the two meet without a seam.
        float const k = std::max(0.0f, 10.0f * v);
        float3 const blue = impl::tonemapHsvToRgb({240.0f, 1.0f, 1.0f});
        rgb = {blue.x * k, blue.y * k, blue.z * k};
    } else if (v < 1.0f) {
        // 200.000015 is the float just above 200: the ramp lands on yellow
        // only at v = 1 itself.
        rgb = impl::tonemapHsvToRgb({260.0f - 200.000015f * v, 1.0f, 1.0f});
    } else {
        // Hue runs from 60 at v = 1 to 0 (red) at v = 2; without the cap it would turn negative
        // and fall into the last HSV sector.
        rgb = impl::tonemapHsvToRgb({120.0f - 60.0f * std::min(v, 2.0f), 1.0f, 1.0f});
    }
    return impl::tonemapRgbToXyz(rgb);
}

namespace {

inline float acesCurve(float v) noexcept
{
    return (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
}

} // namespace

float3 Aces2::onCompute(float3 xyz) const
{
    float3 const c = impl::tonemapXyzToRgb({exposure * xyz.x, exposure * xyz.y, exposure * xyz.z});
    // Each row sums to 1, so a grey enters the curve with three equal channels.
    float const r = 0.59719f * c.x + 0.35458f * c.y + 0.04823f * c.z;
    float const g = 0.07600f * c.x + 0.90834f * c.y + 0.01566f * c.z;
    float const b = 0.02840f * c.x + 0.13383f * c.y + 0.83777f * c.z;
    // Nothing is clamped: black lands slightly below zero, as the fit does.
    float const cr = acesCurve(r);
    float const cg = acesCurve(g);
    float const cb = acesCurve(b);
    return impl::tonemapRgbToXyz({1.60475f * cr - 0.53108f * cg - 0.07367f * cb,
                                  -0.10208f * cr + 1.10813f * cg - 0.00605f * cb,
                                  -0.00327f * cr - 0.07276f * cg + 1.07602f * cb});
}

float FilmicHable::curve(float x) const noexcept
{
    // Subtracting E / F makes h(0) = 0. D and F must be nonzero: with the default zeros this is 0
    // / 0, so a setter has to run before onCompute.
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}

void FilmicHable::setParameters(float a, float b, float c, float d, float e, float f, float bias,
                                float whitePoint) noexcept
{
    A = a;
    B = b;
    C = c;
    D = d;
    E = e;
    F = f;
    exposureBias = bias;
    // Must follow the assignments, since curve reads the members. The bias is left out here: with
    // bias 2 and white point 11.2, an input channel of 5.6 reaches 1.
    whiteScale = 1.0f / curve(whitePoint);
}

void FilmicHable::setUncharted2() noexcept
{
    A = 0.15f;
    B = 0.5f;
    C = 0.1f;
    D = 0.2f;
    E = 0.02f;
    F = 0.3f;
    exposureBias = 2.0f;
    whiteScale = 1.37906432f;
}

float3 FilmicHable::onCompute(float3 xyz) const
{
    float3 c = impl::tonemapXyzToRgb(xyz);
    // Colours outside the Rec. 709 gamut have negative channels, which are cut to 0 before the
    // curve.
    c = {std::max(c.x * exposureBias, 0.0f), std::max(c.y * exposureBias, 0.0f),
         std::max(c.z * exposureBias, 0.0f)};
    float3 const h = impl::tonemapRgbToXyz({curve(c.x), curve(c.y), curve(c.z)});
    return {h.x * whiteScale, h.y * whiteScale, h.z * whiteScale};
}

TonemappingKernelParams tonemappingKernelParams(Tonemapping const* op) noexcept
{
    TonemappingKernelParams p;
    // dynamic_cast of a null pointer gives null, so a null op passes every test and gets the
    // linear fallback.
    if (auto const* r = dynamic_cast<Reinhard const*>(op)) {
        p = {0, 2, {r->exposure, r->burn}};
    } else if (auto const* a = dynamic_cast<Aces2 const*>(op)) {
        p = {1, 1, {a->exposure}};
    } else if (auto const* f = dynamic_cast<FilmicHable const*>(op)) {
        p = {2, 8, {f->A, f->B, f->C, f->D, f->E, f->F, f->exposureBias, f->whiteScale}};
    } else if (auto const* c = dynamic_cast<FalseColor const*>(op)) {
        p = {3, 2, {c->exposureBias, c->gamma}};
    } else {
        p = {0, 2, {1.0f, 1.0f}};
    }
    return p;
}

} // namespace tq::quelt
