#pragma once

// The undo manager of one scene: it turns the changes the scene reports into
// undo steps, gathers the steps of nested groups into one, and keeps an undo
// and a redo stack of groups.
//
// This is the manager's bookkeeping only: switches, limit, group depth and
// the stacks with their descriptions. Recorded changes are counted per group;
// the actions that replay them (and undo/redo themselves) belong to the
// manager's own source when it lands (undo_manager_interim.cpp says what
// stands in for them until then).

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

struct UndoGroup {
    String redoDesc;
    String undoDesc;
    uint64_t actionCount = 0;

    // A description that is not empty replaces the group's one.
    void setDesc(String const& redo, String const& undo);
};

class UndoManager {
public:
    explicit UndoManager(interfaces::IScene* scene);
    UndoManager(UndoManager const&) = delete;
    UndoManager& operator=(UndoManager const&) = delete;
    ~UndoManager();

    void enable() { m_enabled.exchange(1); }
    void disable() { m_enabled.exchange(0); }
    bool isEnabled() const { return m_enabled.load() == 1; }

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

    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }
    StringVector undoList() const;
    StringVector redoList() const;

    // The recording operations; each is ignored unless recording is on, no
    // replay runs and the limit is not 0.
    void nodeAdded(interfaces::INode const* node);
    void nodeRemoved(interfaces::INode const* node);
    void inputChanged(interfaces::IInput const* input, AttrData const* previous);
    void inputConnected(interfaces::IInput const* input, interfaces::IOutput const* now,
                        interfaces::IOutput const* before);

private:
    bool recording() const { return m_enabled.load() == 1 && m_busy.load() == 0 && m_limit != 0; }
    void record(String const& redoDesc, String const& undoDesc);

    interfaces::IScene* m_scene;
    std::atomic<uint32_t> m_enabled{0};
    std::atomic<uint32_t> m_busy{0};
    long long m_limit = -1;
    std::atomic<int32_t> m_depth{0};
    UndoGroup* m_current = nullptr;
    ds::Vector<UndoGroup*> m_undoStack;
    ds::Vector<UndoGroup*> m_redoStack;
};

} // namespace tq::quelt_sdk::impl
