// Stand-in for the undo manager's actions: a recorded change is counted in
// its group, so groups, their descriptions and the stacks behave as they
// will, but nothing can be replayed yet. The manager's own source replaces
// this file when the actions land.

#include "quelt_sdk/scene/undo_manager.h"

namespace tq::quelt_sdk::impl {

namespace {

void deleteAll(ds::Vector<UndoGroup*>& stack)
{
    for (UndoGroup* group : stack)
        delete group;
    stack.clear();
}

StringVector descriptions(ds::Vector<UndoGroup*> const& stack, bool undo)
{
    StringVector list;
    // The unsigned index is tested before it is decremented, so an empty stack ends the loop at
    // once; three groups are visited as 2, 1, 0, newest first.
    for (uint64_t i = stack.size(); i-- > 0;) {
        String const& text = undo ? stack[i]->undoDesc : stack[i]->redoDesc;
        list.push_back(text.isEmpty() ? String("(no description)") : text);
    }
    return list;
}

} // namespace

void UndoGroup::setDesc(String const& redo, String const& undo)
{
    if (!redo.isEmpty())
        redoDesc = redo;
    if (!undo.isEmpty())
        undoDesc = undo;
}

UndoManager::UndoManager(interfaces::IScene* scene) : m_scene(scene) {}

UndoManager::~UndoManager()
{
    m_current = nullptr;
    deleteAll(m_undoStack);
    deleteAll(m_redoStack);
}

void UndoManager::setUndoLimit(long long limit)
{
    m_limit = limit;
    if (limit < 0)
        return;
    // Groups lie oldest first, so with a limit of 2 and five groups the three at the front go, and
    // a limit of 0 empties the stack.
    while (m_undoStack.size() > static_cast<uint64_t>(limit)) {
        UndoGroup* oldest = m_undoStack.extract(0);
        if (oldest == m_current)
            m_current = nullptr; // never used after it is gone
        delete oldest;
    }
}

void UndoManager::clearUndo()
{
    // m_current points at a group the undo stack owns, so it must not outlive the deletion. The
    // depth stays as it is, and the outermost popGroup then finds no group to describe or delete.
    m_current = nullptr;
    deleteAll(m_undoStack);
}

void UndoManager::clearRedo()
{
    deleteAll(m_redoStack);
}

int UndoManager::pushGroup()
{
    if (m_enabled.load() == 0 || m_busy.load() == 1)
        return m_depth.load();
    // fetch_add returns the depth before the call: 0 marks the outermost group, which alone gets
    // an entry on the stack, while a call at depth 1 returns 2 and shares that entry.
    int const before = m_depth.fetch_add(1);
    if (before == 0) {
        m_current = new UndoGroup();
        m_undoStack.push_back(m_current);
    }
    return before + 1;
}

int UndoManager::popGroup(String redoDesc, String undoDesc)
{
    if (m_enabled.load() == 0 || m_busy.load() == 1)
        return m_depth.load();
    int const after = m_depth.fetch_sub(1) - 1;
    if (after != 0)
        return after;
    if (m_current) {
        if (m_current->actionCount > 0) {
            m_current->setDesc(redoDesc, undoDesc);
        } else if (!m_undoStack.empty() && m_undoStack.back() == m_current) {
            delete m_undoStack.extract(m_undoStack.size() - 1);
        }
    }
    m_current = nullptr;
    return 0;
}

StringVector UndoManager::undoList() const
{
    return descriptions(m_undoStack, true);
}

StringVector UndoManager::redoList() const
{
    return descriptions(m_redoStack, false);
}

void UndoManager::record(String const& redoDesc, String const& undoDesc)
{
    if (!recording())
        return;
    // A new change makes the undone steps obsolete, so they go before it is stored.
    clearRedo();
    // Without an open group the change is a complete step, counted as 1 at once. This also holds
    // at a depth above 0 once clearUndo or setUndoLimit has taken the open group away.
    if (!m_current) {
        auto* group = new UndoGroup();
        group->setDesc(redoDesc, undoDesc);
        group->actionCount = 1;
        m_undoStack.push_back(group);
        return;
    }
    m_current->setDesc(redoDesc, undoDesc);
    ++m_current->actionCount;
}

void UndoManager::nodeAdded(interfaces::INode const*)
{
    // Empty texts leave an open group's description alone; outside a group the step is listed as
    // "(no description)".
    record(String(), String());
}

void UndoManager::nodeRemoved(interfaces::INode const*)
{
    record(String(), String());
}

void UndoManager::inputChanged(interfaces::IInput const*, AttrData const*)
{
    record(String(), String());
}

void UndoManager::inputConnected(interfaces::IInput const*, interfaces::IOutput const*, interfaces::IOutput const*)
{
    record(String(), String());
}

} // namespace tq::quelt_sdk::impl
