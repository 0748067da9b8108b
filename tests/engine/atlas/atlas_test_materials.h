#pragma once

// Materials for the Atlas tests: a plain one with chosen lobe sides, flags
// and priority that samples and evaluates nothing, and a clear slab that
// lets shadow rays through and fills its interior with an extinction.

#include "engine/base/material.h"

#include <cstdint>

namespace atlas_test {

class PlainMaterial : public tq::quelt::Material {
public:
    explicit PlainMaterial(std::uint8_t sidesOf, std::uint8_t flagsOf = 0, std::int32_t priorityOf = 0)
        : Material(tq::quelt_sdk::Node())
    {
        sides = sidesOf;
        flags = flagsOf;
        priority = priorityOf;
        contextSize = static_cast<std::uint32_t>(sizeof(tq::quelt::MaterialContext));
    }
    void onPrepare() override {}
    using Material::onEvaluate;
    using Material::onSample;
    void onSample(tq::quelt::MaterialSamplesBPT&, tq::quelt::MaterialContext const&) const override {}
    void onEvaluate(tq::quelt::MaterialEvaluateBPT&, tq::quelt::double3 const&, tq::quelt::double3 const&,
                    tq::quelt::MaterialContext const&) const override
    {
    }
};

// Appends a copy of `next` (its context the one sampled) on every call.
class SampleMaterial : public PlainMaterial {
public:
    SampleMaterial() : PlainMaterial(tq::quelt::sideReflects) {}
    void onSample(tq::quelt::MaterialSamplesBPT& samples, tq::quelt::MaterialContext const& ctx) const override
    {
        if (tq::quelt::MaterialSampleBPT* s = samples.append()) {
            *s = next;
            s->context = &ctx;
        }
    }
    tq::quelt::MaterialSampleBPT next{};
};

// A perfect mirror: every sample is the reflection of the arriving ray.
class MirrorMaterial : public PlainMaterial {
public:
    MirrorMaterial() : PlainMaterial(tq::quelt::sideReflects) { lowestSmoothness = highestSmoothness = 1.f; }
    void onSample(tq::quelt::MaterialSamplesBPT& samples, tq::quelt::MaterialContext const& ctx) const override
    {
        tq::quelt::MaterialSampleBPT* s = samples.append();
        if (s == nullptr)
            return;
        *s = tq::quelt::MaterialSampleBPT{};
        s->pdf = 1.0;
        s->pdfReverse = 1.0;
        s->weight = tq::quelt::specFilled(1.f);
        s->weightReverse = tq::quelt::specFilled(1.f);
        s->wi = tq::quelt::double3{-ctx.woLocal.x, -ctx.woLocal.y, ctx.woLocal.z};
        s->smoothness = 1.f;
        s->wavelengthIndex = 0xFF;
        s->context = &ctx;
    }
};

// Entering, the ray meets the slab's index and extinction; leaving, the
// medium the nesting rules name beyond. Its surfaces are fully clear.
class SlabMaterial : public PlainMaterial {
public:
    explicit SlabMaterial(float extinction)
        : PlainMaterial(tq::quelt::sideTransmits, tq::quelt::hasTransparency),
          sigma(tq::quelt::specFilled(extinction))
    {
    }

    tq::quelt::SpecF const* onImpactTransparencyBPT(tq::quelt::SpecF& t, tq::quelt::VectorizedData const&,
                                                    tq::quelt::SpecF const*& crossedAttenuation,
                                                    tq::quelt::Instance const&, tq::quelt::double3 const&,
                                                    tq::quelt::Impact const&, tq::quelt::TangentFrame const&,
                                                    tq::quelt::Array<tq::quelt::float2, 16> const&,
                                                    tq::quelt::SpecF const&, tq::quelt::SpecF const* innerIor,
                                                    tq::quelt::SpecF const* thirdIor, float) const override
    {
        t = tq::quelt::specFilled(1.f);
        ++crossings;
        if (innerIor != nullptr) {
            crossedAttenuation = thirdIor;
            return innerIor;
        }
        crossedAttenuation = &sigma;
        return &ior;
    }

    tq::quelt::SpecF sigma;
    tq::quelt::SpecF ior = tq::quelt::specFilled(1.5f);
    mutable int crossings = 0;
};

// Wavelength sets under which every RGB colour is its grey mean: each basis
// weight a third, their sums 1.
inline tq::quelt::VectorizedData flatSpectra()
{
    tq::quelt::VectorizedData d{};
    for (unsigned k = 0; k < 8; ++k) {
        d.wavelength[k] = 400.f + 40.f * float(k);
        d.reflectanceRed[k] = d.reflectanceGreen[k] = d.reflectanceBlue[k] = 1.f / 3.f;
        d.emissionRed[k] = d.emissionGreen[k] = d.emissionBlue[k] = 1.f / 3.f;
        d.reflectanceWhite[k] = d.emissionWhite[k] = 1.f;
    }
    return d;
}

} // namespace atlas_test
