#pragma once

// The scope of an import or a clone on the receiving scene. The outermost
// scope opens the edit's groups (edit_groups.h), one event group and, while
// undo records, one undo group, and turns the scene's import name map on:
// every name a node had to take in place of the one asked for is recorded
// there, and the scene's look-ups by name go through it, so that the
// incoming nodes find each other under their new names. A scope opened while another is open (a clone inside an
// import, the single clones of a list) changes nothing: the outer one's
// groups and map serve for all.
//
// The scope lives inside the scene's locks, and the groups, declared before
// them, close after: the flag is cleared and the map emptied before the
// held-back announcements go out and the groups close, so that observers
// see a scene that is no longer importing.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

class EditGroups;
class Scene;

class ImportingState {
public:
    // importing and importNames are the scene's own flag and map; groups
    // are the edit's, opened here by the outermost scope with the texts of
    // the undo step (redo list first, undo list second).
    ImportingState(Scene* scene, bool& importing, ds::HashMap<String, String>& importNames, EditGroups& groups,
                   String redoText, String undoText);
    ~ImportingState();
    ImportingState(ImportingState const&) = delete;
    ImportingState& operator=(ImportingState const&) = delete;

    bool nested() const noexcept { return m_wasImporting; }

private:
    Scene* m_scene;
    bool m_wasImporting;
    bool& m_importing;
    ds::HashMap<String, String>& m_importNames;
};

} // namespace tq::quelt_sdk::impl
