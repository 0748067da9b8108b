/*
 * Pushes and pops the scene's groups in pairs, with two flags so that repeated calls do nothing.
 */
#include "quelt_sdk/scene/edit_groups.h"

#include "quelt_sdk/scene/scene.h"

#include <utility>

namespace tq::quelt_sdk::impl {

void EditGroups::open()
{
    if (m_open)
        return;
    m_open = true;
    m_scene.pushEventGroup();
    if (m_scene.undoEnabled()) {
        m_scene.pushUndoGroup();
        m_undoGroup = true;
    }
}

void EditGroups::describe(String redoText, String undoText)
{
    m_redoText = redoText;
    m_undoText = undoText;
}

// The undo group closes before the event group that wraps it.
void EditGroups::close()
{
    if (!m_open)
        return;
    m_open = false;
    // The flag decides, not undoEnabled(), so the pop still matches the push if undo was switched
    // in between.
    if (std::exchange(m_undoGroup, false))
        m_scene.popUndoGroup(m_redoText, m_undoText);
    m_scene.popEventGroup();
}

} // namespace tq::quelt_sdk::impl
