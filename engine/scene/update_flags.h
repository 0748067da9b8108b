#pragma once

// The change flags that decide which steps of an engine-scene update run, and
// the process-wide debug switches the update consults.

#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt {

// Exactly 16 one-byte members: users zero it as a whole and pass it by value
// to the render start, so the layout is part of the contract.
struct UpdateFlags {
    bool camera = false;
    bool cameraXform = false;
    bool materials = false;
    bool environment = false;
    bool groundPlane = false;
    bool materialAssignment = false;
    bool geometry = false;
    bool lights = false;
    bool liveLights = false;
    bool sun = false;
    bool extraPasses = false;
    bool references = false;
    bool xforms = false;
    bool visibility = false;
    bool generators = false;
    bool modifiers = false;

    // Raises the member of every change bit set in `flags`; never lowers one.
    void applyModifyFlags(quelt_sdk::interfaces::ModifyFlags flags) noexcept;
};

static_assert(sizeof(UpdateFlags) == 16);

// On when QUELT_DRAW_NORMALS / QUELT_DRAW_TANGENT_FRAMES is exactly "1"; read
// once per process.
bool drawNormals();
bool drawTangentFrames();
bool drawNormalsOrTangentFrames();

} // namespace tq::quelt
