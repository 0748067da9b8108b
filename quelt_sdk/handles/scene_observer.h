#pragma once

// What a host implements to follow one scene. A scene tells its observers of
// every node added, removed or converted, every input added, removed, changed
// or connected (a disconnection included), and of the outermost opening and
// closing of event groups and undo groups.
//
// Calls arrive on the thread that made the change, once the change is whole,
// with the scene's observer lock held and none of its other locks; the lock
// is recursive, so an observer may call back into the scene, subscribe or
// unsubscribe. An observer unsubscribed during a pass is
// not called again in that pass; one subscribed during a pass is first called
// in the next. The scene never owns an observer: unsubscribe before deleting
// it. Destroying a scene calls no observer.
//
// The slot order is a binary interface: never reorder, insert or remove.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt_sdk {

class TQ_API SceneObserver {
public:
    virtual void onNodeAdded(Node node) = 0;
    virtual void onNodeRemoved(Node node) = 0;
    // The scene sends no rename notification; the slot keeps its place.
    virtual void onNodeRenamed(Node /*node*/, String /*previousName*/) {}
    virtual void onNodeConverted(Node /*from*/, Node /*to*/) {}
    virtual void onInputAdded(Input input) = 0;
    virtual void onInputRemoved(Input input) = 0;
    virtual void onInputChanged(Input input) = 0;
    virtual void onInputConnected(Input input) = 0;
    virtual void onBeginEventGroup() = 0;
    virtual void onEndEventGroup() = 0;
    virtual void onBeginUndoGroup() = 0;
    virtual void onEndUndoGroup() = 0;
    virtual ~SceneObserver() = default;
};

} // namespace tq::quelt_sdk
