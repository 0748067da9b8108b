#pragma once

// The change flags that decide which steps of an engine-scene update run, and
// the process-wide debug switches the update consults.

#include "quelt_sdk/interfaces/fwd.h"

#include <type_traits>

namespace tq::quelt {

// Exactly 16 one-byte members and nothing else: users zero it as a whole
// (`UpdateFlags flags{}`) and pass it by value to the render start, so the
// layout is part of the contract.
struct UpdateFlags {
    bool camera;
    bool cameraXform;
    bool materials;
    bool environment;
    bool groundPlane;
    bool materialAssignment;
    bool geometry;
    bool lights;
    bool liveLights;
    bool sun;
    bool extraPasses;
    bool references;
    bool xforms;
    bool visibility;
    bool generators;
    bool modifiers;

    // Raises the member of every change bit set in `flags`; never lowers one.
    void applyModifyFlags(quelt_sdk::interfaces::ModifyFlags flags) noexcept;

    void setAll() noexcept;
    // Whether `member` is the one member set.
    bool onlySet(bool UpdateFlags::*member) const noexcept;
    // Whether any member other than `camera` and `cameraXform` is set.
    bool anyBesidesCamera() const noexcept;
};

static_assert(sizeof(UpdateFlags) == 16 && std::is_trivial_v<UpdateFlags>);

// On when QUELT_DRAW_NORMALS / QUELT_DRAW_TANGENT_FRAMES is exactly "1"; read
// once per process.
bool drawNormals();
bool drawTangentFrames();
bool drawNormalsOrTangentFrames();

} // namespace tq::quelt
