// Stand-in for interactive editing. The engine counts the host scene's event
// and undo groups and watches input-path nodes added to or removed from the
// host scene, but host edits do not reach the render copy yet: input changes
// are not classified or queued, node values are not copied into the render
// copy (so re-rendering a pass fails), and queued actions are not applied.
// Each of those reports that it is not available and fails.

#include "engine/sdk_engine/sdk_engine.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk::impl {

void Engine::onNodeAdded(Node node)
{
    if (!destroying)
        watchNode(node);
}

void Engine::onNodeRemoved(Node node)
{
    if (!destroying)
        unwatchNode(node);
}

void Engine::onInputAdded(Input) {}

void Engine::onInputRemoved(Input) {}

void Engine::onInputChanged(Input) {}

void Engine::onInputConnected(Input) {}

void Engine::onBeginEventGroup()
{
    ++eventGroupDepth;
}

void Engine::onEndEventGroup()
{
    if (--eventGroupDepth == 0) {
        // Work held back while the group was open may go now.
        signalActions();
        updateTimer->signal();
    }
}

void Engine::onBeginUndoGroup()
{
    ++undoGroupDepth;
}

void Engine::onEndUndoGroup()
{
    --undoGroupDepth;
}

bool Engine::copyNode(Scene, Node, Node, bool)
{
    logError("Copying node values into the render copy is not available yet.");
    return false;
}

bool Engine::processActionsInternal()
{
    logError("Interactive scene updates are not available yet.");
    forceFullUpdate = false;
    fileChanges = 0;
    return false;
}

} // namespace tq::quelt_sdk::impl
