#pragma once

// A geometry update of a small scene with the normal-drawing switch as the
// program's main set it before the first use.

#include "tests/engine/update_fixture.h"

namespace update_test {

struct DrawnUpdate {
    tq::quelt::UpdateFlags flags{};
    bool everyXformDirty = true;
    bool cylinderKept = false;
};

// Clears every dirty mark of the engine's copy, runs a geometry-only update
// and reports what the update left.
inline DrawnUpdate geometryUpdate(tq::quelt::Scene& engine)
{
    DrawnUpdate out;
    for (Node node : engine.sdkScene.nodes(String(), false))
        node.setDirty(false);
    out.flags.geometry = true;
    engine.updateSdkScene(out.flags, false);
    for (Node const& xform : engine.sdkScene.nodes(String("xform"), false))
        out.everyXformDirty = out.everyXformDirty && xform.dirty(false);
    out.cylinderKept = engine.intersectors.size > 1 && engine.intersectors[1] != nullptr;
    return out;
}

} // namespace update_test
