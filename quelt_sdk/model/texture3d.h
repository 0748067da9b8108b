#pragma once

// The 3D texture state: which projection, in which space and through which
// transform a texture3d node maps the shading point to texture coordinates,
// with the records of the three inputs it comes from. Every texture3d node
// keeps one for the projection done around its Eval procedure, and the
// texture nodes lead their node data with one.
//
// The texture-node family owns these records and the projection itself
// (getProjection); until it lands, texture3d_interim.cpp stands in for the
// projection. The family adds the 2D texture part in front of the 3D one.

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>

namespace tq::quelt_sdk {

// One declared input of a node, bound by name, and a snapshot of its value.
template <class T>
struct InputInfo {
    String name;                         // the declared name, never changed
    interfaces::IInput* input = nullptr; // the node's input of that name; not owned
    T value{};                           // the snapshot taken at Prep
    bool constant = true;                // use `value` instead of evaluating `input`
    bool isUvCoord = false;              // the input is "uvCoord", never constant

    InputInfo() = default;
    explicit InputInfo(String declared) : name(declared) {}

    // Unbound, empty, neither constant nor a texture coordinate.
    void reset()
    {
        input = nullptr;
        value = T{};
        constant = false;
        isUvCoord = false;
    }
};

struct Texture3D {
    InputInfo<String> projection{String("projection")};
    InputInfo<String> space{String("space")};
    InputInfo<math::Mat4d> xform{String("xform")};
    // surface 0, cubic 1, planar 2, spherical 3, cylindrical 4, screen 5, screenFit 6
    std::uint32_t projectionKind = 0;
    // object 0, uniform 1, world 2
    std::uint32_t spaceKind = 0;
    math::Vec2d res{};  // the node's image resolution, from its "outRes" output
    double aspect = 1.0; // the node's image aspect, from its "outAspect" output

    // Whether all three input records are bound.
    bool bound() const noexcept { return projection.input && space.input && xform.input; }

    // By name, ignoring case; an unknown name (and "surface") gives 0.
    void setProjection(String name);
    // "object" 0, "world" 2, anything else 1.
    void setSpace(String name);
    // Takes the projection and space from the records' effective texts.
    void prep();
};

namespace impl {

struct ProjectionResult {
    std::uint32_t axis = 2; // dominant axis of the normal
    math::Vec3d normal{};
    math::Vec3d weights{};
    math::Vec2d planeUV[3]{};
    math::Vec2d uv{}; // the projected texture coordinate
};

// The texture coordinate of the context's shading point under the state's
// projection. Reads the context and the state, changes neither.
ProjectionResult getProjection(EvalCtx* ctx, Texture3D const& texture);

} // namespace impl

} // namespace tq::quelt_sdk
