#pragma once

// The four-lane Fresnel form of two real indices, and a thin sheet's term
// built from it, inline: a coat's evaluation takes the sheet's term at every
// light sample, and a call there spills the lanes it holds.
// Reflectance::FresnelDielectricSheet is this function; the two give the
// same bits, as the same operations in the same order.

#include "engine/bsdf/simd4.h"

#include "engine/colour/spectral_conversion.h"

namespace tq::quelt::reflectance_sheet {

// Four lanes of the dielectric form at cosine c (s2 = 1 − c²). With
// X = ηt² − ηi²·s² (ηt·cos_t = √X) the two amplitudes need no relative
// index, and both share one quotient: F = (A²D² + C²B²)/(2B²D²) for
// rs = A/B, rp = C/D. The dividers are the bottleneck of this form.
[[gnu::always_inline]] inline simd::F4 dielectricDielectric4(simd::F4 cc, simd::F4 s2, simd::F4 ei,
                                                             simd::F4 et) noexcept
{
    using simd::F4;
    F4 const one = F4::set(1.f);
    F4 const zero = F4::set(0.f);
    F4 const x = et * et - ei * ei * s2;
    F4 const root = simd::sqrt(x);
    F4 const eic = ei * cc;
    F4 const et2c = et * et * cc;
    F4 const eiRoot = ei * root;
    F4 const a = eic - root;
    F4 const b = eic + root;
    F4 const cp = eiRoot - et2c;
    F4 const d = eiRoot + et2c;
    F4 const ad = a * d;
    F4 const cb = cp * b;
    F4 const bd = b * d;
    F4 f = simd::min((ad * ad + cb * cb) / (F4::set(2.f) * bd * bd), one);
    f = simd::select(x < zero, one, f);
    return simd::select(ei == et, zero, f);
}

// The dielectric term against one far index in every lane (a thin sheet's);
// the near indices nearly always agree, and one four-lane result then
// serves all eight.
[[gnu::always_inline]] inline void fresnelDielectricSheet(SpecF& out, float c, SpecF const& etaI,
                                                          float etaT) noexcept
{
    using simd::F4;
    F4 const cc = F4::set(c);
    F4 const s2 = F4::set(1.f - c * c);
    F4 const et = F4::set(etaT);
    F4 const ei0 = F4::set(etaI.v[0]);
    F4 const low = F4::load(etaI.v);
    F4 const high = F4::load(etaI.v + 4);
    if (simd::all((low == ei0) & (high == ei0))) {
        F4 const f = dielectricDielectric4(cc, s2, ei0, et);
        f.store(out.v);
        f.store(out.v + 4);
        return;
    }
    dielectricDielectric4(cc, s2, low, et).store(out.v);
    dielectricDielectric4(cc, s2, high, et).store(out.v + 4);
}

} // namespace tq::quelt::reflectance_sheet
