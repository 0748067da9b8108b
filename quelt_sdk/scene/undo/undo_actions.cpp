// The undo actions, the undo group and the labels used in descriptions.

#include "quelt_sdk/scene/undo/undo_actions.h"

#include "core/containers/tq_datatype.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/scene.h"

#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

// The marker texts that tell the scene's remove and restore operations that
// a replay is calling, in the order they are stripped.
enum class Marker { UndoAdd, RedoAdd, UndoRemove, RedoRemove };

// The enumerator's value is the index into the texts, so the array must list them in the same
// order as Marker, one for each enumerator. It is built on the first call, and the returned
// reference stays valid afterwards.
String const& marker(Marker which)
{
    static String const texts[] = {String("$undo_add$"), String("$redo_add$"), String("$undo_remove$"),
                                   String("$redo_remove$")};
    return texts[static_cast<int>(which)];
}

} // namespace

// Works on its own copy of the name. Scene::restoreNode runs this before its look-up in
// m_removedNodes, so a replayed "$undo_remove$box" is searched for as "box".
String removeUndoPrefixes(String name)
{
    for (Marker which : {Marker::UndoAdd, Marker::RedoAdd, Marker::UndoRemove, Marker::RedoRemove})
        name = name.removeFirst(marker(which));
    return name;
}

namespace {

// The id is asked of the node when the replay runs, not stored when the action was recorded,
// because a restored node may have been given a fresh name in between.
void removeNode(quelt_sdk::Scene const& scene, Marker prefix, quelt_sdk::Node const& node)
{
    if (scene.get() && node.get())
        scene.get()->removeNodeByID(marker(prefix) + node.id());
}

// The scene finds the node by name, not through this handle, and takes the one removed last. With
// two removed nodes of one name, replays must therefore run in strict reverse order to bring back
// the right one.
void restoreNode(quelt_sdk::Scene const& scene, Marker prefix, quelt_sdk::Node const& node)
{
    if (scene.get() && node.get())
        scene.get()->restoreNode(marker(prefix) + node.id());
}

} // namespace

// ---- Recorded values ------------------------------------------------------------------------

RecordedValue::RecordedValue(AttrData const* value)
{
    copyFrom(value);
}

RecordedValue::~RecordedValue()
{
    release();
}

void RecordedValue::replace(RecordedValue const& other)
{
    // Releasing first would free the very value that is about to be copied.
    if (&other == this)
        return;
    release();
    copyFrom(&other.m_value);
}

// False also for a value recorded from a null pointer, which makes the undo or redo that would
// write it do nothing.
bool RecordedValue::restorable() const noexcept
{
    switch (m_value.tag) {
    case AttrType::Null:
    case AttrType::Array:
    case AttrType::Object: return false;
    default: return static_cast<std::uint32_t>(m_value.tag) <= attrTypeLast;
    }
}

// Overwrites m_value without freeing it, so whatever was held must have been released before.
void RecordedValue::copyFrom(AttrData const* value)
{
    m_value = AttrData();
    if (!value)
        return;
    switch (value->tag) {
    case AttrType::Array:
    case AttrType::Object: m_value.tag = value->tag; return;
    case AttrType::Node:
        m_value.makeCopy(*value);
        // The counted reference keeps the node alive for as long as the value is held, even after
        // it has left the scene.
        if (m_value.payload.node)
            m_value.payload.node->incRef();
        return;
    case AttrType::Buffer: {
        AttrBuffer const& from = value->payload.buffer;
        m_value.tag = AttrType::Buffer;
        AttrBuffer& to = m_value.payload.buffer;
        to.type = from.type;
        // The size comes from the element count and type, not from the source's byteSize: 10
        // elements of a 12-byte type give 120 bytes.
        std::uint64_t const bytes = from.count * dataTypeSize(from.type);
        if (!from.data || bytes == 0)
            return;
        void* block = std::malloc(bytes);
        if (!block)
            return; // kept as an empty buffer of the type
        std::memcpy(block, from.data, bytes);
        // Pointer, count and size are set only once the block exists, so a failed allocation never
        // leaves a count without data behind it.
        to.data = block;
        to.count = from.count;
        to.byteSize = bytes;
        return;
    }
    default: m_value.makeCopy(*value); return;
    }
}

// What copyFrom took is exactly what the value's own release frees: the
// text, the buffer block and the node reference.
void RecordedValue::release() noexcept
{
    // For these two types only the tag was taken, so there is nothing to free and the payload is
    // just reset.
    if (m_value.tag == AttrType::Array || m_value.tag == AttrType::Object)
        m_value.payload = AttrPayload{};
    else
        m_value.free();
    m_value = AttrData();
}

// ---- Actions -----------------------------------------------------------------------------------

Action::~Action() = default;

// Refuses by default, so UndoGroup::push appends the next action as its own step; node and
// connection actions never merge.
bool Action::update(Action*)
{
    return false;
}

void NodeAddedAction::undo(quelt_sdk::Scene scene)
{
    removeNode(scene, Marker::UndoAdd, m_node);
}

void NodeAddedAction::redo(quelt_sdk::Scene scene)
{
    restoreNode(scene, Marker::RedoAdd, m_node);
}

void NodeRemovedAction::undo(quelt_sdk::Scene scene)
{
    restoreNode(scene, Marker::UndoRemove, m_node);
}

void NodeRemovedAction::redo(quelt_sdk::Scene scene)
{
    removeNode(scene, Marker::RedoRemove, m_node);
}

namespace {

AttrData const* currentValue(quelt_sdk::Input const& input)
{
    Input const* in = internalInput(input.get());
    return in ? in->data() : nullptr;
}

} // namespace

// Must be built after the change has been applied, since the after value is read from the input
// here. The path becomes the key that update compares.
AttrChangeAction::AttrChangeAction(quelt_sdk::Input input, AttrData const* previous)
    : Action(input.path()), m_input(input), m_after(currentValue(input)), m_before(previous)
{
}

void AttrChangeAction::undo(quelt_sdk::Scene)
{
    write(m_before);
}

void AttrChangeAction::redo(quelt_sdk::Scene)
{
    write(m_after);
}

// Besides the key, the input itself must match: a node removed and another
// made under its name within one group give two inputs of one path.
bool AttrChangeAction::update(Action* next)
{
    auto* change = dynamic_cast<AttrChangeAction*>(next);
    if (!change || change->m_key != m_key || change->m_input != m_input)
        return false;
    // Only the after value moves on. A change from 1 to 2 followed by one from 2 to 5 becomes a
    // single change from 1 to 5, and undoing it writes 1.
    m_after.replace(change->m_after);
    return true;
}

void AttrChangeAction::write(RecordedValue const& value)
{
    if (!value.restorable())
        return;
    if (Input* in = internalInput(m_input.get()))
        in->set(value.value());
}

ConnectAction::ConnectAction(quelt_sdk::Input input, quelt_sdk::Output now, quelt_sdk::Output before)
    : Action(input.path()), m_input(input), m_new(now), m_old(before)
{
}

void ConnectAction::undo(quelt_sdk::Scene)
{
    m_input.connect(m_old);
}

void ConnectAction::redo(quelt_sdk::Scene)
{
    m_input.connect(m_new);
}

// ---- Groups -------------------------------------------------------------------------------------

UndoGroup::UndoGroup(Action* action, String redoDesc, String undoDesc)
{
    // Going through push lets a group start with texts alone when the action is null; it is then
    // empty().
    push(action, redoDesc, undoDesc);
}

UndoGroup::~UndoGroup()
{
    for (Action* action : m_actions)
        delete action;
    m_actions.clear();
}

void UndoGroup::setDesc(String const& redoDesc, String const& undoDesc)
{
    if (!redoDesc.isEmpty())
        m_redoDesc = redoDesc;
    if (!undoDesc.isEmpty())
        m_undoDesc = undoDesc;
}

// A merged action keeps the group's undo text, which describes the oldest
// state the merged action goes back to; the redo text follows the newest.
void UndoGroup::push(Action* action, String const& redoDesc, String const& undoDesc)
{
    if (!action) {
        setDesc(redoDesc, undoDesc);
        return;
    }
    // Only the last action is asked, so a merge never carries a change past another action: value,
    // connection, value on one input stays three actions.
    if (!m_actions.empty() && m_actions.back()->update(action)) {
        if (!redoDesc.isEmpty())
            m_redoDesc = redoDesc;
        // The action has been absorbed by copying its value, and the group owns it from the call
        // on, so the caller must not use the pointer after push.
        delete action;
        return;
    }
    setDesc(redoDesc, undoDesc);
    m_actions.push_back(action);
}

void UndoGroup::undo(quelt_sdk::Scene scene)
{
    // Later actions may build on earlier ones, so they are undone newest first. The test runs
    // before the decrement takes effect in the body: three actions visit 2, 1, 0, and an empty
    // group visits none despite the unsigned index.
    for (uint64_t i = m_actions.size(); i-- > 0;)
        m_actions[i]->undo(scene);
}

void UndoGroup::redo(quelt_sdk::Scene scene)
{
    for (Action* action : m_actions)
        action->redo(scene);
}

// ---- Labels -------------------------------------------------------------------------------------

String inputLabel(quelt_sdk::Input input)
{
    String const lang("auto");
    String const nodeLabel = input.node().label(lang);
    // An element's own name is only its index, so the array's label goes in front to say which
    // array it belongs to.
    String const own = input.isArrayElement() ? input.parent().label(lang) + input.name() : input.label(lang);
    return nodeLabel + " : " + own;
}

String outputLabel(quelt_sdk::Output output)
{
    String const lang("auto");
    return output.node().label(lang) + " : " + output.label(lang);
}

} // namespace tq::quelt_sdk::impl
