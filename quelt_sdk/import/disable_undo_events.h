#pragma once

// Keeps a scene's undo recording and change events off while an import
// builds its nodes: an import is one read, not thousands of edits. Each of the
// two that was on when the guard was made is switched on again when it ends,
// on every way out; what was off stays off, so nested guards restore only at
// the outermost one.

#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

class DisableUndoAndEvents {
public:
    explicit DisableUndoAndEvents(Scene scene);
    ~DisableUndoAndEvents();
    DisableUndoAndEvents(DisableUndoAndEvents const&) = delete;
    DisableUndoAndEvents& operator=(DisableUndoAndEvents const&) = delete;

private:
    Scene m_scene;
    bool m_undoWasOn;
    bool m_eventsWereOn;
};

} // namespace tq::quelt_sdk
