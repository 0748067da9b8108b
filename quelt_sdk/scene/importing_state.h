#pragma once

// The scope of an import or a clone on the receiving scene. The outermost
// scope opens one event group and, while undo records, one undo group, and
// turns the scene's import name map on: every name a node had to take in
// place of the one asked for is recorded there, and the scene's look-ups by
// name go through it, so that the incoming nodes find each other under
// their new names. A scope opened while another is open (a clone inside an
// import, the single clones of a list) changes nothing: the outer one's
// groups and map serve for all.
//
// The flag is cleared and the map emptied before the groups close, so that
// observers reacting to the end of a group see a scene that is no longer
// importing.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

class Scene;

class ImportingState {
public:
    // importing and importNames are the scene's own flag and map; the texts
    // describe the undo step (redo list first, undo list second).
    ImportingState(Scene* scene, bool& importing, ds::HashMap<String, String>& importNames, String redoText,
                   String undoText);
    ~ImportingState();
    ImportingState(ImportingState const&) = delete;
    ImportingState& operator=(ImportingState const&) = delete;

    bool nested() const noexcept { return m_wasImporting; }

private:
    Scene* m_scene;
    bool m_wasImporting;
    bool& m_importing;
    ds::HashMap<String, String>& m_importNames;
    String m_redoText;
    String m_undoText;
    // Whether this scope opened an undo group, so that it closes exactly
    // what it opened even when recording is switched meanwhile.
    bool m_undoGroup = false;
};

} // namespace tq::quelt_sdk::impl
