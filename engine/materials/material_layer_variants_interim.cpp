// Stand-ins for the coated variants' sampling, evaluation and straight pass.
// A coated layered material answers its hit and extended impact, but it
// samples no direction and evaluates no contribution yet, so a coated
// surface renders black; its shadow-ray answer is the base material's,
// which follows its opacity alone. It says so once per render.

#include "engine/materials/material_layer.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

namespace {

void noteUnshaded(MaterialLayer const& m)
{
    static LogOnce notice;
    notice.warning("Coated material '%s' renders black: coated layered materials neither sample nor evaluate yet.",
                   m.node.name().buf());
}

} // namespace

SpecF const* MaterialLayer::onImpactTransparencyBPT(SpecF& out, VectorizedData const& spectral,
                                                    SpecF const*& attenuation, Instance const& instance,
                                                    double3 const& dir, Impact const& impact, TangentFrame const& frame,
                                                    Array<float2, 16> const& uvs, SpecF const& iorIncident,
                                                    SpecF const* iorFar, SpecF const* third, float opacity) const
{
    return Material::onImpactTransparencyBPT(out, spectral, attenuation, instance, dir, impact, frame, uvs,
                                             iorIncident, iorFar, third, opacity);
}

void MaterialLayer::evaluateBrdfNR(MaterialEvaluateBPT&, double3 const&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::evaluateBrdfRW(MaterialEvaluateBPT&, double3 const&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::evaluateBtdfRW(MaterialEvaluateBPT&, double3 const&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::evaluateBrdf(MaterialEvaluateBPT&, double3 const&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::evaluateBtdf(MaterialEvaluateBPT&, double3 const&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::evaluateSheetBrdf(MaterialEvaluateBPT&, double3 const&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::evaluateSheetBtdf(MaterialEvaluateBPT&, double3 const&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::sampleNR(MaterialSamplesBPT&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::sampleRW(MaterialSamplesBPT&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::sampleR(MaterialSamplesBPT&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::sampleSheet(MaterialSamplesBPT&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

} // namespace tq::quelt
