#pragma once

// Render state carried over when a scene is saved as qsa or qsx. A beauty pass
// keeps its state in a qsi file beside its output, which moves with the scene
// when the settings name no output folder of their own. After a save the qsi
// file at the written location holds the most advanced state that can still
// be resumed, and no temporary qsi file is left there or at the old place.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::impl {

class Scene;

class QsiKeeping {
public:
    // Before the file is opened: the state files at the current location.
    void noteOld(Scene const& scene);
    // After a successful save has moved the location to the written path.
    // moved: the location before the save differed from the written path.
    // Failures to move, copy or remove files are not reported.
    void carryOver(Scene const& scene, bool moved);

private:
    struct QsiInfo {
        String oldPath;
        String oldTempPath;
        String newPath;
        String newTempPath;
    };
    ds::HashMap<interfaces::INode*, QsiInfo> m_passes;
};

} // namespace tq::quelt_sdk::impl
