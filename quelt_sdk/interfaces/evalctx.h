#pragma once

// The evaluation context: the point at which node inputs are evaluated, handed
// to every node procedure. Node libraries built on their own read these fields
// directly, so the order, widths and reserved gaps below are a binary
// interface: never reorder, resize or reuse them.

#include "core/containers/quelt_small_types.h"
#include "core/math/tq_math.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt_sdk {

// What a node procedure may know about the render camera.
struct CamCtx {
    // Projects a world point to screen coordinates through the camera; true
    // when the point lands on the camera's device.
    using ScreenUvFn = bool (*)(void const* camera, math::Pos3d point, math::Pos2d* uv);

    void const* camera = nullptr; // opaque to node procedures, handed back to screenUV
    float viewDistance = 8.0f;    // from the camera's position to its view point
    float focalLength = 42.0f;
    math::Vec2f sensorSize{};
    math::PosT<2, std::uint32_t> resolution{}; // image size in pixels (width, height)
    std::uint8_t reserved0[32]{};
    // Rows: the camera frame's tangent, bitangent and normal, then its position.
    math::Mat4f cameraToWorld = math::Mat4f::identity;
    ScreenUvFn screenUV = nullptr;
};

// The camera sub-record of a context that names none: every field at its
// default. One for the whole process, made on first use and never changed.
TQ_API CamCtx const& defaultCamCtx() noexcept;

// A default-constructed context is the neutral one: no instance, no input or
// output, identity transforms, zero positions, no UV sets, default camera.
// The context owns nothing; every pointer outlives the evaluation.
struct EvalCtx {
    std::uint64_t hash = 0;                  // identifies the instance being evaluated
    interfaces::INode* parent = nullptr;     // the node above the leaf of the instance's path
    interfaces::IInput* input = nullptr;     // the input being evaluated
    interfaces::IOutput* output = nullptr;   // the output being asked for
    void* nodeData = nullptr;                // node data of the node that owns `output`
    CamCtx const* camCtxPtr = nullptr;       // the camera sub-record in use; null: the default
    std::uint64_t reserved0[2]{};
    // Object to world in the row-vector convention (a point p maps to p * M).
    math::Mat4d objectToWorld = math::Mat4d::identity;
    // Bit value 2: read at a material or emitter hit; 4: read for displacement.
    std::uint32_t flags = 0;
    math::Mat3f tangentFrame = math::Mat3f::identity; // rows: tangent, bitangent, normal
    math::AabbT<float> bbox = math::AabbT<float>::identity;
    math::Pos3f position{};                  // the point in the instance's object space
    math::Pos3f position2{};
    std::uint8_t reserved1[23]{};
    std::uint8_t uvCount = 0;                // 16 whenever `uvs` is set, else 0
    quelt::float2 const* uvs = nullptr;      // uv0 .. uv15 at the point
    quelt::float2 const* savedUvs = nullptr; // `uvs` parked while projected ones stand in
    quelt::float2 projectedUvs[16]{};
    std::uint8_t reserved2[16]{};
    CamCtx cam;                              // what setting a camera fills

    // The camera sub-record in use: `camCtxPtr`, or the default one.
    CamCtx const* camCtx() const noexcept { return camCtxPtr ? camCtxPtr : &defaultCamCtx(); }
};

// The layout node libraries compile against.
static_assert(sizeof(CamCtx) == 136);
static_assert(offsetof(CamCtx, viewDistance) == 8);
static_assert(offsetof(CamCtx, sensorSize) == 16);
static_assert(offsetof(CamCtx, resolution) == 24);
static_assert(offsetof(CamCtx, cameraToWorld) == 64);
static_assert(offsetof(CamCtx, screenUV) == 128);

static_assert(sizeof(EvalCtx) == 600);
static_assert(offsetof(EvalCtx, parent) == 8);
static_assert(offsetof(EvalCtx, camCtxPtr) == 40);
static_assert(offsetof(EvalCtx, objectToWorld) == 64);
static_assert(offsetof(EvalCtx, flags) == 192);
static_assert(offsetof(EvalCtx, tangentFrame) == 196);
static_assert(offsetof(EvalCtx, bbox) == 232);
static_assert(offsetof(EvalCtx, position) == 256);
static_assert(offsetof(EvalCtx, position2) == 268);
static_assert(offsetof(EvalCtx, uvCount) == 303);
static_assert(offsetof(EvalCtx, uvs) == 304);
static_assert(offsetof(EvalCtx, savedUvs) == 312);
static_assert(offsetof(EvalCtx, projectedUvs) == 320);
static_assert(offsetof(EvalCtx, cam) == 464);

} // namespace tq::quelt_sdk
