#pragma once

// The engine's side of the evaluation context: the same plain structure the
// node procedures see, with the factories and readers the engine uses to
// evaluate a node input at a point.

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt {

class Camera;
class Instance;
struct Bbox;
struct TangentFrame;

struct EvaluateContext : quelt_sdk::EvalCtx {
    // A context for evaluating `input` along a scene path: the path's hash,
    // the node above its leaf and its transform at time 0; `flag` is bit
    // value 2 of `flags`; `uvs` are 16 UV sets or null.
    static EvaluateContext make(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs,
                                bool flag);
    // Points the context at a surface hit of a render path: the instance,
    // its 16 UV sets, the object-space position, the shading frame and the
    // surface's box. A material or emitter reads its inputs there.
    void setHit(Instance const& instance, float2 const* hitUvs, float3 objectPosition, TangentFrame const& frame,
                Bbox const& box);
    void setTangentFrame(TangentFrame const& frame);
    // Copies what node procedures may know of the render camera.
    void setCamera(Camera const& camera);
    // Makes the context evaluate `input`: its connected output and that
    // output's node data; an empty or unconnected input clears them.
    void setInputAndOutput(quelt_sdk::Input const& input);
    // A context for evaluating `input` at a point of an instance without a
    // full hit (the shadow-ray transparency queries): the path form with the
    // instance's path.
    static EvaluateContext make(class Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs,
                                bool flag);
    // A whole copy with other UV sets and position.
    EvaluateContext dup(float2 const* uvs, float3 position) const;

    // The input evaluated at this point: as a plain float, clamped to [0, 1]
    // (NaN gives 0), as a 3-vector and as an RGB colour (not clamped). Zero
    // or black without an input.
    float asFloat() const;
    float asFloat01() const;
    float3 asFloat3() const;
    Rgb asRgb() const;
};

static_assert(sizeof(EvaluateContext) == sizeof(quelt_sdk::EvalCtx), "one structure for engine and nodes");

} // namespace tq::quelt
