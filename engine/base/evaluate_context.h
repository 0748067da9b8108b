#pragma once

// The engine's side of the evaluation context: the same plain structure the
// node procedures see, with the factories, setters and readers the engine
// uses to evaluate a node input at a point. Every factory starts from the
// neutral context (no instance, input or output, identity transforms, zero
// points, no UV sets, default camera); none allocates or holds a reference.

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt {

class Camera;
class Instance;
struct Bbox;
struct TangentFrame;

struct EvaluateContext : quelt_sdk::EvalCtx {
    // ---- Factories ----

    // A context for an output alone: the output and its node's data; no
    // input, no UV sets, no instance.
    static EvaluateContext make(quelt_sdk::Output const& output);
    // A context for reading `input` at a point of an instance: the
    // instance's key, the node above its path's leaf and its transform
    // (rows and columns exchanged); `flag` is bit value 2 of `flags`; `uvs`
    // are 16 UV sets or null.
    static EvaluateContext make(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs,
                                bool flag);
    // The same along a scene path: the path's hash, the node above its leaf
    // and its transform at time 0, as the path gives it.
    static EvaluateContext make(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs,
                                bool flag);
    // The path form at an object-space point.
    static EvaluateContext make(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs,
                                float3 position, bool flag);
    // The path form for displacement: the displacement bit instead of the
    // flag, with the shading frame and the surface's box.
    static EvaluateContext make(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs,
                                TangentFrame const& frame, Bbox const& box);
    // A context for `input` without an instance; every such context carries
    // the same hash, that of the text "hash".
    static EvaluateContext make(quelt_sdk::Input const& input, float2 const* uvs);

    // ---- Copies ----

    // A whole copy with other UV sets and position (the UV count stays).
    EvaluateContext dup(float2 const* uvs, float3 position) const;
    // The same with another shading frame.
    EvaluateContext dup(float2 const* uvs, float3 position, TangentFrame const& frame) const;

    // ---- Setters ----

    // Points the context at a surface hit of a render path: the instance,
    // its 16 UV sets, the object-space position, the shading frame and the
    // surface's box. A material or emitter reads its inputs there.
    void setHit(Instance const& instance, float2 const* hitUvs, float3 objectPosition, TangentFrame const& frame,
                Bbox const& box);
    // Rows: the frame's tangent, bitangent and normal.
    void setTangentFrame(TangentFrame const& frame);
    // Copies what node procedures may know of the render camera into the
    // context's own camera sub-record and points the context at it.
    void setCamera(Camera const& camera);
    // Makes the context evaluate `input`: its connected output and that
    // output's node data. An empty handle clears the output and the node
    // data and leaves the input as it was.
    void setInputAndOutput(quelt_sdk::Input const& input);

    // ---- Readers ----

    // The input evaluated at this point: as a double, as a float, as a float
    // clamped to [0, 1] (NaN gives 0), as a 3-vector and as an RGB colour
    // (not clamped, alpha dropped). Zero or black without an input.
    double asReal() const;
    float asFloat() const;
    float asFloat01() const;
    float3 asFloat3() const;
    Rgb asRgb() const;
};

static_assert(sizeof(EvaluateContext) == sizeof(quelt_sdk::EvalCtx), "one structure for engine and nodes");

// The screen projection a context with a camera offers node procedures
// (CamCtx::screenUV): the world point's device position divided by the
// camera's resolution, so that 0 to 1 spans the image. False, with `uv`
// untouched, without a camera or a result; false with (0, 0) when the point
// does not project onto the device.
bool impl_cameraGetScreenUV(void const* camera, math::Pos3d point, math::Pos2d* uv);

} // namespace tq::quelt
