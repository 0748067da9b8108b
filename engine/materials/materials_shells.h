#pragma once

// The material classes the engine scene builds whose shading is not written
// yet. They keep their node and what the scene reads and sets; the base below
// answers the interface by producing nothing. The header also gathers every
// concrete material and light class, the set the engine scene chooses from.

#include "engine/base/material.h"
#include "engine/environment/emitter_directional.h"
#include "engine/lights/emitter_area.h"
#include "engine/lights/emitter_cone.h"
#include "engine/lights/emitter_ies.h"
#include "engine/lights/emitter_point.h"
#include "engine/lights/emitter_shells.h"
#include "engine/materials/material_boolean.h"
#include "engine/materials/material_composition.h"
#include "engine/materials/material_lambert.h"
#include "engine/materials/material_layer.h"
#include "engine/materials/material_volumetric.h"

#include "core/containers/tq_hashmap.h"

namespace tq::quelt {

class Environment;

// A material that samples and evaluates nothing yet.
class MaterialShell : public Material {
public:
    // Reads the common material attributes, as every concrete material does.
    explicit MaterialShell(quelt_sdk::Node node);
    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override;
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override;
    void onEvaluate(MaterialEvaluateBPT& evaluate, double3 const& wi, double3 const& wo,
                    MaterialContext const& ctx) const override;
};

} // namespace tq::quelt
