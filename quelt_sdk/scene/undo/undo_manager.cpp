// The undo manager's stacks, groups and replays, and the recording of the
// scene's changes as actions with their descriptions.

#include "quelt_sdk/scene/undo/undo_manager.h"

#include "quelt_sdk/handles/enumitem.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/scene/undo/undo_actions.h"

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
    for (uint64_t i = stack.size(); i-- > 0;) {
        String const& text = undo ? stack[i]->undoDesc() : stack[i]->redoDesc();
        list.push_back(text.isEmpty() ? String("(no description)") : text);
    }
    return list;
}

quelt_sdk::Node nodeHandle(interfaces::INode const* node)
{
    return quelt_sdk::Node(const_cast<interfaces::INode*>(node));
}

quelt_sdk::Input inputHandle(interfaces::IInput const* input)
{
    return quelt_sdk::Input(const_cast<interfaces::IInput*>(input));
}

quelt_sdk::Output outputHandle(interfaces::IOutput const* output)
{
    return quelt_sdk::Output(const_cast<interfaces::IOutput*>(output));
}

// "<verb> <type> '<display name>'"
String nodeText(char const* verb, quelt_sdk::Node const& node)
{
    return String::format("%s %s '%s'", verb, node.type().buf(), node.displayName().buf());
}

// A value text as a host reads it: the enum item's label where the input
// offers one for the text. Colours are never looked up, whatever their
// metadata says.
String shownValue(quelt_sdk::Input const& input, String const& text)
{
    if (input.isRgba() || !input.isEnum())
        return text;
    String const label = input.findEnumItem(text).label(String("auto"));
    return label.isEmpty() ? text : label;
}

String connectionText(String const& inputText, quelt_sdk::Output const& output)
{
    if (output.isNull())
        return String::format("Disconnect %s", inputText.buf());
    return String::format("%s -> %s", inputText.buf(), outputLabel(output).buf());
}

} // namespace

UndoManager::UndoManager(interfaces::IScene* scene) : m_scene(scene) {}

UndoManager::~UndoManager()
{
    m_current = nullptr;
    deleteAll(m_undoStack);
    deleteAll(m_redoStack);
}

// ---- Limit and clearing ------------------------------------------------------------------

// The open group survives the trim: the changes recorded in it so far would
// otherwise lose the step they belong to, while the rest of the group goes
// on recording.
void UndoManager::setUndoLimit(long long limit)
{
    m_limit = limit;
    if (limit < 0 || m_undoStack.size() <= static_cast<uint64_t>(limit))
        return;
    uint64_t excess = m_undoStack.size() - static_cast<uint64_t>(limit);
    ds::Vector<UndoGroup*> kept;
    for (UndoGroup* group : m_undoStack) {
        if (excess > 0 && group != m_current) {
            delete group;
            --excess;
        } else {
            kept.push_back(group);
        }
    }
    m_undoStack.swap(kept);
}

// A group still open loses what it recorded; what it records from now on
// starts a new step.
void UndoManager::clearUndo()
{
    m_current = nullptr;
    deleteAll(m_undoStack);
}

void UndoManager::clearRedo()
{
    deleteAll(m_redoStack);
}

// ---- Groups ---------------------------------------------------------------------------------

int UndoManager::pushGroup()
{
    if (!groupCallsCount())
        return m_depth.load();
    int const before = m_depth.fetch_add(1);
    if (before == 0) {
        m_current = new UndoGroup(nullptr, String(), String());
        m_undoStack.push_back(m_current);
    }
    return before + 1;
}

int UndoManager::popGroup(String redoDesc, String undoDesc)
{
    if (!groupCallsCount())
        return m_depth.load();
    int const after = m_depth.fetch_sub(1) - 1;
    if (after != 0)
        return after;
    if (UndoGroup* group = m_current) {
        m_current = nullptr;
        if (!group->empty()) {
            group->setDesc(redoDesc, undoDesc);
        } else if (m_undoStack.erase(group) > 0) {
            delete group;
        }
    }
    return 0;
}

void UndoManager::push(Action* action, String redoDesc, String undoDesc)
{
    if (!recording()) {
        delete action;
        return;
    }
    clearRedo();
    if (m_depth.load() >= 1 && !m_current) {
        // The open group's own step went (cleared, trimmed or replayed):
        // the rest of the group becomes a step of its own.
        m_current = new UndoGroup(nullptr, String(), String());
        m_undoStack.push_back(m_current);
    }
    if (!m_current) {
        m_undoStack.push_back(new UndoGroup(action, redoDesc, undoDesc));
        return;
    }
    m_current->push(action, redoDesc, undoDesc);
}

// ---- Lists and replay -------------------------------------------------------------------------

StringVector UndoManager::undoList() const
{
    return descriptions(m_undoStack, true);
}

StringVector UndoManager::redoList() const
{
    return descriptions(m_redoStack, false);
}

bool UndoManager::undo(unsigned long long count)
{
    return replay(count, true);
}

bool UndoManager::redo(unsigned long long count)
{
    return replay(count, false);
}

bool UndoManager::replay(unsigned long long count, bool undoing)
{
    ds::Vector<UndoGroup*>& from = undoing ? m_undoStack : m_redoStack;
    ds::Vector<UndoGroup*>& to = undoing ? m_redoStack : m_undoStack;
    uint64_t const available = from.size();
    if (available == 0)
        return false;
    if (count == 0)
        count = available;

    if (m_scene)
        m_scene->pushEventGroup();
    m_busy.store(1);
    quelt_sdk::Scene const scene(m_scene);
    for (unsigned long long i = 0; i < count && !from.empty(); ++i) {
        UndoGroup* group = from.extract(from.size() - 1);
        // The open group, once replayed, is an ordinary step of the other
        // stack: what its group records next starts a new one.
        if (group == m_current)
            m_current = nullptr;
        to.push_back(group);
        if (undoing)
            group->undo(scene);
        else
            group->redo(scene);
    }
    m_busy.store(0);
    if (m_scene)
        m_scene->popEventGroup();
    return true;
}

// ---- Recording ----------------------------------------------------------------------------------

void UndoManager::nodeAdded(interfaces::INode const* node)
{
    if (!recording() || !node)
        return;
    quelt_sdk::Node const handle = nodeHandle(node);
    push(new NodeAddedAction(handle), nodeText("Restore", handle), nodeText("Remove", handle));
}

void UndoManager::nodeRemoved(interfaces::INode const* node)
{
    if (!recording() || !node)
        return;
    quelt_sdk::Node const handle = nodeHandle(node);
    push(new NodeRemovedAction(handle), nodeText("Remove", handle), nodeText("Restore", handle));
}

// Thumbnails of the materials' "preview" objects and buffers are bulk data
// that nobody edits by hand: keeping copies of them would cost more than
// replaying them is worth.
void UndoManager::inputChanged(interfaces::IInput const* input, AttrData const* previous)
{
    if (!recording() || !input)
        return;
    interfaces::IInput const* parent = input->parent();
    if (parent && parent->name() == "preview")
        return;
    if (input->type() == AttrType::Buffer)
        return;
    quelt_sdk::Input const handle = inputHandle(input);
    String const label = inputLabel(handle);
    String const now = shownValue(handle, handle.desc());
    String const before = shownValue(handle, previous ? previous->desc() : String());
    push(new AttrChangeAction(handle, previous),
         String::format("%s = %s", label.buf(), now.buf()), String::format("%s = %s", label.buf(), before.buf()));
}

void UndoManager::inputConnected(interfaces::IInput const* input, interfaces::IOutput const* now,
                                 interfaces::IOutput const* before)
{
    if (!recording() || !input)
        return;
    quelt_sdk::Input const handle = inputHandle(input);
    quelt_sdk::Output const newOutput = outputHandle(now);
    quelt_sdk::Output const oldOutput = outputHandle(before);
    String const label = inputLabel(handle);
    push(new ConnectAction(handle, newOutput, oldOutput), connectionText(label, newOutput),
         connectionText(label, oldOutput));
}

} // namespace tq::quelt_sdk::impl
