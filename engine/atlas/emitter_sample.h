#pragma once

// Emitter choices of the path trees: an emitter and a point on it to start a
// light-side tree, a point for direct lighting seen from a camera-side
// vertex, and the densities of both. The emitter is chosen uniformly among a
// candidate set; the point and its density come from the emitter instance's
// intersector. The solver base forwards its operations of the same names
// here with the scene's render data.

#include "engine/base/engine_types.h"
#include "engine/base/material_records.h"

#include <cstdint>

namespace tq::quelt {

class SceneRenderData;
struct InstanceEmitterData;
struct ImportanceNode;
struct NodeTree;

struct EmitterSampling {
    // Above this many emitters the 64-bit masks cannot name them all: no
    // mask and no per-emitter visibility tests apply.
    static constexpr std::uint64_t kMaskedEmitters = 64;
    // The largest float below 1: numbers handed to the samplers stay below 1.
    static constexpr float kBelowOne = 0.99999994f;

    // Starts a light path: the chosen record, or null (no emitter, or the
    // sampler refused). `rest` receives the remainder of the choice, in [0, 1).
    static InstanceEmitterData const* generateForTrace(SceneRenderData const& data, EmitterSample& s, double& rest,
                                                       double u, double2 uv);
    // A direct-lighting point for vertex v among the emitters of `mask`
    // that can light it; s holds v's position, facing normal and no element
    // on entry. False when nothing can be chosen or the sampler refused.
    static bool generateForDL(SceneRenderData const& data, EmitterSample& s, double u, double2 uv,
                              ImportanceNode const& v, std::uint64_t mask);
    // The density with which generateForDL would have produced point p of
    // the emitter hit from v; 0 for points it cannot produce.
    static double pdfAreaSampleDL(SceneRenderData const& data, NodeTree const& v, Impact const& hit, double3 p,
                                  bool fromBehind, std::uint64_t mask);
    // The density of a light-path start on `element` of `instance`.
    static double pdfAreaSample(SceneRenderData const& data, Instance const& instance, Index element);
};

} // namespace tq::quelt
