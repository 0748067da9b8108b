/*
 * Remembers which of the scene's two recorders were on, switches those off, and switches the same
 * ones on again in the destructor.
 */
#include "quelt_sdk/import/disable_undo_events.h"

namespace tq::quelt_sdk {

// The flags are read from m_scene, which is declared first and so initialized first; scene has
// been moved from by then.
DisableUndoAndEvents::DisableUndoAndEvents(Scene scene)
    : m_scene(std::move(scene)), m_undoWasOn(m_scene.undoEnabled()), m_eventsWereOn(m_scene.eventsEnabled())
{
    if (m_undoWasOn)
        m_scene.disableUndo();
    if (m_eventsWereOn)
        m_scene.disableEvents();
}

DisableUndoAndEvents::~DisableUndoAndEvents()
{
    if (m_undoWasOn)
        m_scene.enableUndo();
    if (m_eventsWereOn)
        m_scene.enableEvents();
}

} // namespace tq::quelt_sdk
