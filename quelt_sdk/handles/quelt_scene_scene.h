#pragma once

// The host's view of a scene. Its operations arrive family by family; an empty
// handle answers each with the empty value of its result and calls nothing.
// The scopes live in sdk_utilities.cpp.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class Node;
class SceneProgress;

class TQ_API Scene : public RefersTo<interfaces::IScene> {
public:
    Scene() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Scene(interfaces::IScene* scene) noexcept : RefersTo(scene) {}
    Scene(Scene const&) noexcept = default;
    Scene(Scene&&) noexcept = default;
    Scene& operator=(Scene const&) noexcept = default;
    Scene& operator=(Scene&&) noexcept = default;
    ~Scene() override;

    // ---- Files --------------------------------------------------------------------------
    // Parses qsa text into the scene; the scene's file header stays its own.
    bool parse(String text);
    // The whole scene as qsa text.
    String serialize(bool withDefaults, SceneProgress* progress) const;
    // The extensions of every file the scene can read, each with its dot.
    StringVector supportedFileTypes() const;
    // Whether the path names an existing file of a readable kind.
    bool canRead(String path) const;
    // Reads a file into the scene, replacing its nodes or, with merge, adding
    // to them. The world node after a native file, the root node after an
    // imported one; empty on failure, which leaves the scene as it was.
    Node read(String path, bool merge, SceneProgress* progress);

    // Scopes pairing an opening call on the scene with its closing call. Copies
    // share one scope object, and the closing call runs when the last of them
    // goes; assigning another scope closes this one's (when it was the last)
    // after the other's is taken. A scope on an empty scene handle, or a
    // default-made one, calls nothing.
    class UndoScope;
    class EventScope;
    class DisableEvents;
};

// One undo group: everything recorded while it lives is one undo step, with
// the two texts of the scope unless an enclosing group sets its own.
class TQ_API Scene::UndoScope : public RefersTo<RefCounted> {
public:
    UndoScope() noexcept = default;
    UndoScope(Scene scene, String redoDesc, String undoDesc);
    UndoScope(UndoScope const&) noexcept = default;
    UndoScope(UndoScope&&) noexcept = default;
    UndoScope& operator=(UndoScope const&) noexcept = default;
    UndoScope& operator=(UndoScope&&) noexcept = default;
    ~UndoScope() override;
};

// One event group: observers hear one begin before and one end after the
// changes made while it lives.
class TQ_API Scene::EventScope : public RefersTo<RefCounted> {
public:
    EventScope() noexcept = default;
    explicit EventScope(Scene scene);
    EventScope(EventScope const&) noexcept = default;
    EventScope(EventScope&&) noexcept = default;
    EventScope& operator=(EventScope const&) noexcept = default;
    EventScope& operator=(EventScope&&) noexcept = default;
    ~EventScope() override;
};

// Scene events, and with them undo recording, are off while it lives.
class TQ_API Scene::DisableEvents : public RefersTo<RefCounted> {
public:
    DisableEvents() noexcept = default;
    explicit DisableEvents(Scene scene);
    DisableEvents(DisableEvents const&) noexcept = default;
    DisableEvents(DisableEvents&&) noexcept = default;
    DisableEvents& operator=(DisableEvents const&) noexcept = default;
    DisableEvents& operator=(DisableEvents&&) noexcept = default;
    ~DisableEvents() override;
};

} // namespace tq::quelt_sdk
