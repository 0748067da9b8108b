// Stand-ins for the sampling of the two variants whose interfaces both
// refract or pass light: a coat over a dielectric and a sheet. They sample
// no direction yet, so such surfaces are found only through evaluation
// (light sampling), never by continuing a path; they say so once per
// render.

#include "engine/materials/material_layer.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

namespace {

void noteUnshaded(MaterialLayer const& m)
{
    static LogOnce notice;
    notice.warning("Material '%s' continues no path: coated dielectrics and sheets are not sampled yet.",
                   m.node.name().buf());
}

} // namespace

void MaterialLayer::sampleR(MaterialSamplesBPT&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

void MaterialLayer::sampleSheet(MaterialSamplesBPT&, MaterialContext const&) const
{
    noteUnshaded(*this);
}

} // namespace tq::quelt
