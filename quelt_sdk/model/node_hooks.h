#pragma once

// What inputs (and outputs) need of the node that owns them beyond the public
// node interface: the change notifications they raise and the node's quiet
// flag. The internal node implements this beside interfaces::INode; inputs
// reach it from their INode pointer. It is internal: no node library sees it,
// so it is free of the slot-order rules of the interfaces.

#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk::impl {

class NodeHooks {
public:
    virtual void onInputAdded(interfaces::IInput const* input) = 0;
    virtual void onInputRemoved(interfaces::IInput const* input) = 0;
    virtual void onInputChanged(interfaces::IInput const* input, AttrData const* old) = 0;
    virtual void onInputConnected(interfaces::IInput const* input, interfaces::IOutput const* now,
                                  interfaces::IOutput const* before) = 0;
    // While set the node reports nothing (it still marks itself dirty).
    virtual bool quiet() const = 0;
    virtual void setQuiet(bool quiet) = 0;

protected:
    ~NodeHooks() = default;
};

// The hooks of a node, or null for no node or one that has none (a node
// implemented outside the library).
inline NodeHooks* nodeHooks(interfaces::INode* node) noexcept
{
    return dynamic_cast<NodeHooks*>(node);
}

} // namespace tq::quelt_sdk::impl
