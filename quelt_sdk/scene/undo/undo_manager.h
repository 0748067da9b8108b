#pragma once

// The undo manager of one scene: it turns the changes the scene reports into
// undo actions, gathers the actions of nested groups into one step, keeps an
// undo and a redo stack of steps and replays them.
//
// The manager never watches the scene: the scene's change notifications call
// the four recording operations, and only while scene events flow, so that
// whatever silences the scene also silences the history. Replays go back
// through the scene's own operations and raise the same events as the change
// they replay, gathered in one event group.
//
// No lock of its own: the scene holds its undo lock around the group calls
// and its nodes lock around the clears; everything else runs under its
// caller's lock, so recording, replaying and the queries must stay on one
// thread at a time.

#include "core/containers/tq_vector.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/attrdata.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

class Action;
class UndoGroup;

class UndoManager {
public:
    explicit UndoManager(interfaces::IScene* scene);
    UndoManager(UndoManager const&) = delete;
    UndoManager& operator=(UndoManager const&) = delete;
    ~UndoManager();

    void enable() { m_enabled.exchange(1); }
    void disable() { m_enabled.exchange(0); }
    bool isEnabled() const { return m_enabled.load() == 1; }

    // A negative limit keeps every group. Setting one trims the oldest groups
    // (never the open one); recording alone never trims.
    long long undoLimit() const { return m_limit; }
    void setUndoLimit(long long limit);
    void clearUndo();
    void clearRedo();

    // Nested groups form one step; only the outermost close sets its texts,
    // and a group that recorded nothing leaves no step. Both return the depth
    // afterwards, unchanged while recording is off or a replay runs.
    int pushGroup();
    int popGroup(String redoDesc, String undoDesc);
    bool inGroup() const { return m_depth.load() >= 1; }

    // Takes ownership of the action in every case: stored, merged into the
    // open group's last action, or deleted when nothing records.
    void push(Action* action, String redoDesc, String undoDesc);

    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }
    // Newest first; an empty description reads "(no description)".
    StringVector undoList() const;
    StringVector redoList() const;

    // Replays up to count groups (0: all) inside one event group of the
    // scene; false when the stack was empty on entry.
    bool undo(unsigned long long count);
    bool redo(unsigned long long count);

    // The recording operations; each is ignored unless recording is on, no
    // replay runs and the limit is not 0.
    void nodeAdded(interfaces::INode const* node);
    void nodeRemoved(interfaces::INode const* node);
    void inputChanged(interfaces::IInput const* input, AttrData const* previous);
    void inputConnected(interfaces::IInput const* input, interfaces::IOutput const* now,
                        interfaces::IOutput const* before);

    // ---- Inspection (tests and diagnostics) -------------------------------------------
    ds::Vector<UndoGroup*> const& undoStack() const noexcept { return m_undoStack; }
    ds::Vector<UndoGroup*> const& redoStack() const noexcept { return m_redoStack; }
    bool busy() const noexcept { return m_busy.load() != 0; }

private:
    bool recording() const { return m_enabled.load() == 1 && m_busy.load() == 0 && m_limit != 0; }
    bool groupCallsCount() const { return m_enabled.load() != 0 && m_busy.load() == 0; }
    // Moves up to count groups from one stack to the other, replaying each.
    bool replay(unsigned long long count, bool undoing);

    interfaces::IScene* m_scene; // not counted: the scene owns the manager
    std::atomic<uint32_t> m_enabled{0};
    std::atomic<uint32_t> m_busy{0};
    long long m_limit = -1;
    std::atomic<int32_t> m_depth{0};
    // The open outermost group, which lies on the undo stack. Null outside a
    // group, and also inside one whose group was cleared, trimmed or replayed
    // away: the next action recorded in it then starts a fresh group.
    UndoGroup* m_current = nullptr;
    ds::Vector<UndoGroup*> m_undoStack; // oldest first
    ds::Vector<UndoGroup*> m_redoStack; // oldest first
};

} // namespace tq::quelt_sdk::impl
