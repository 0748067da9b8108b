#pragma once

// The undo actions and the group that holds them. An action keeps counted
// handles on what it replays (node, input, outputs), so it stays valid after
// its node has left the scene, and owns private copies of the values it
// restores: it never points into a value the scene may free.

#include "core/containers/tq_vector.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/attrdata.h"

namespace tq::quelt_sdk::impl {

// A value owned by an action: its own copy of a text or a buffer block, and a
// counted reference on a referenced node. Array and Object values keep only
// their type: their children belong to the input.
class RecordedValue {
public:
    RecordedValue() = default;
    explicit RecordedValue(AttrData const* value);
    RecordedValue(RecordedValue const&) = delete;
    RecordedValue& operator=(RecordedValue const&) = delete;
    ~RecordedValue();

    // Replaces the held value by a copy of another one.
    void replace(RecordedValue const& other);
    AttrData const& value() const noexcept { return m_value; }
    // Whether writing it back into an input means anything.
    bool restorable() const noexcept;

private:
    void copyFrom(AttrData const* value);
    void release() noexcept;

    AttrData m_value;
};

class Action {
public:
    explicit Action(String key) : m_key(key) {}
    Action(Action const&) = delete;
    Action& operator=(Action const&) = delete;
    virtual ~Action();

    virtual void undo(quelt_sdk::Scene scene) = 0;
    virtual void redo(quelt_sdk::Scene scene) = 0;
    // Absorbs the action recorded right after this one when it continues it;
    // true when it did (the caller then deletes next).
    virtual bool update(Action* next);

    String const& key() const noexcept { return m_key; }

protected:
    String m_key;
};

class NodeAddedAction final : public Action {
public:
    explicit NodeAddedAction(quelt_sdk::Node node) : Action(String()), m_node(node) {}
    void undo(quelt_sdk::Scene scene) override;
    void redo(quelt_sdk::Scene scene) override;

private:
    quelt_sdk::Node m_node;
};

class NodeRemovedAction final : public Action {
public:
    explicit NodeRemovedAction(quelt_sdk::Node node) : Action(String()), m_node(node) {}
    void undo(quelt_sdk::Scene scene) override;
    void redo(quelt_sdk::Scene scene) override;

private:
    quelt_sdk::Node m_node;
};

// A value change of one input, from the before value to the after value.
class AttrChangeAction final : public Action {
public:
    // The after value is the input's current one (none for an input the
    // library does not implement); a null previous value records none.
    AttrChangeAction(quelt_sdk::Input input, AttrData const* previous);
    void undo(quelt_sdk::Scene scene) override;
    void redo(quelt_sdk::Scene scene) override;
    // Only a value change of the same input continues this one: a connection
    // change in between must replay on its own.
    bool update(Action* next) override;

    RecordedValue const& before() const noexcept { return m_before; }
    RecordedValue const& after() const noexcept { return m_after; }

private:
    void write(RecordedValue const& value);

    quelt_sdk::Input m_input;
    RecordedValue m_after;
    RecordedValue m_before;
};

class ConnectAction final : public Action {
public:
    // An empty output stands for "not connected".
    ConnectAction(quelt_sdk::Input input, quelt_sdk::Output now, quelt_sdk::Output before);
    void undo(quelt_sdk::Scene scene) override;
    void redo(quelt_sdk::Scene scene) override;

private:
    quelt_sdk::Input m_input;
    quelt_sdk::Output m_new;
    quelt_sdk::Output m_old;
};

// One undo step: the actions in recording order and the two texts a host
// shows for it.
class UndoGroup {
public:
    UndoGroup(Action* action, String redoDesc, String undoDesc);
    UndoGroup(UndoGroup const&) = delete;
    UndoGroup& operator=(UndoGroup const&) = delete;
    ~UndoGroup();

    // A description that is not empty replaces the group's one.
    void setDesc(String const& redoDesc, String const& undoDesc);
    // Takes ownership of the action; a null action only sets the texts.
    void push(Action* action, String const& redoDesc, String const& undoDesc);
    void undo(quelt_sdk::Scene scene);
    void redo(quelt_sdk::Scene scene);

    String const& redoDesc() const noexcept { return m_redoDesc; }
    String const& undoDesc() const noexcept { return m_undoDesc; }
    ds::Vector<Action*> const& actions() const noexcept { return m_actions; }
    bool empty() const noexcept { return m_actions.empty(); }

private:
    String m_redoDesc;
    String m_undoDesc;
    ds::Vector<Action*> m_actions;
};

// "<node type label> : <input label>", an array element as the array's label
// followed by "[n]"; labels in the language "auto".
String inputLabel(quelt_sdk::Input input);
// "<node type label> : <output label>".
String outputLabel(quelt_sdk::Output output);

} // namespace tq::quelt_sdk::impl
