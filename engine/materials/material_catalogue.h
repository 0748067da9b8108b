#pragma once

// Every concrete material and light class: the set the engine scene chooses
// from when it builds a material or a light for a node.

#include "engine/base/material.h"
#include "engine/environment/emitter_directional.h"
#include "engine/lights/emitter_area.h"
#include "engine/lights/emitter_cone.h"
#include "engine/lights/emitter_ies.h"
#include "engine/lights/emitter_point.h"
#include "engine/materials/material_boolean.h"
#include "engine/materials/material_composition.h"
#include "engine/materials/material_lambert.h"
#include "engine/materials/material_layer.h"
#include "engine/materials/material_volumetric.h"

#include "core/containers/tq_hashmap.h"
