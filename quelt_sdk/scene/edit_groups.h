#pragma once

// The event group and, while undo records, the undo group of one edit of a
// scene. The edit declares it before it takes the scene's locks and opens it
// once it knows it will change something; it closes when it goes out of
// scope, after the locks: the announcements the locks held back
// (held_announcements.h) then go out inside the groups, and whatever the
// observers change in answer joins the edit's undo step.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

class Scene;

class EditGroups {
public:
    explicit EditGroups(Scene& scene) noexcept : m_scene(scene) {}
    ~EditGroups() { close(); }
    EditGroups(EditGroups const&) = delete;
    EditGroups& operator=(EditGroups const&) = delete;

    // Opens the groups, once. The undo group is opened only while undo
    // records, and closed only when it was opened.
    void open();
    // The texts the undo step shows (redo list first, undo list second).
    void describe(String redoText, String undoText);
    // Closes the groups now, for an edit that has more to announce after
    // them; going out of scope then closes nothing.
    void close();

private:
    Scene& m_scene;
    bool m_open = false;
    bool m_undoGroup = false;
    String m_redoText;
    String m_undoText;
};

} // namespace tq::quelt_sdk::impl
