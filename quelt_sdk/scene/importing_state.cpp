/*
 * The outermost scope sets the scene's flag and starts with an empty map, then resets both on
 * exit; the groups stay open.
 */
#include "quelt_sdk/scene/importing_state.h"

#include "quelt_sdk/scene/edit_groups.h"
#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

ImportingState::ImportingState(Scene* scene, bool& importing, ds::HashMap<String, String>& importNames,
                               EditGroups& groups, String redoText, String undoText)
    : m_scene(scene), m_wasImporting(importing), m_importing(importing), m_importNames(importNames)
{
    if (m_wasImporting || !m_scene)
        return;
    groups.describe(redoText, undoText);
    groups.open();
    m_importing = true;
    m_importNames = ds::HashMap<String, String>();
}

ImportingState::~ImportingState()
{
    // Tests the value copied before the constructor set the flag, so a nested scope leaves the
    // outer one's state alone.
    if (m_wasImporting || !m_scene)
        return;
    m_importing = false;
    m_importNames = ds::HashMap<String, String>();
}

} // namespace tq::quelt_sdk::impl
