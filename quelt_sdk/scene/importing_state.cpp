#include "quelt_sdk/scene/importing_state.h"

#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

// The undo group is opened only while undo records: a group opened and
// closed with recording off would tell observers of an undo group ending
// that never began.
ImportingState::ImportingState(Scene* scene, bool& importing, ds::HashMap<String, String>& importNames,
                               String redoText, String undoText)
    : m_scene(scene), m_wasImporting(importing), m_importing(importing), m_importNames(importNames),
      m_redoText(redoText), m_undoText(undoText)
{
    if (m_wasImporting || !m_scene)
        return;
    m_scene->pushEventGroup();
    if (m_scene->undoEnabled()) {
        m_scene->pushUndoGroup();
        m_undoGroup = true;
    }
    m_importing = true;
    m_importNames = ds::HashMap<String, String>();
}

ImportingState::~ImportingState()
{
    if (m_wasImporting || !m_scene)
        return;
    m_importing = false;
    m_importNames = ds::HashMap<String, String>();
    if (m_undoGroup)
        m_scene->popUndoGroup(m_redoText, m_undoText);
    m_scene->popEventGroup();
}

} // namespace tq::quelt_sdk::impl
