#pragma once

// The node's side of the native procedures of its type: the library record
// they are bound from, by name. Binding, the calls themselves, the 3D
// texture projection around Eval and the stash before modifiers are members
// of impl::Node (procedures.cpp).

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/libinfo.h"
#include "quelt_sdk/model/direct_colour.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk::impl {

// A loaded node library as procedure binding sees it: the exported symbols
// by name. The node-library family builds the record (loading, documents,
// icons) on this; a test can resolve names to functions of its own.
class LibInfo : public interfaces::ILibInfo {
public:
    // The exported symbol of that name, or null.
    virtual void* findSymbol(String name) const = 0;

    // The procedures of a node type, each named after the type with its
    // suffix (checkerInit, checkerPrep, ...); null where the library has none.
    interfaces::NodeInitProc nodeInit(String type) const
    {
        return reinterpret_cast<interfaces::NodeInitProc>(findSymbol(type + "Init"));
    }
    interfaces::NodePrepProc nodePrep(String type) const
    {
        return reinterpret_cast<interfaces::NodePrepProc>(findSymbol(type + "Prep"));
    }
    interfaces::NodeEvalProc nodeEval(String type) const
    {
        return reinterpret_cast<interfaces::NodeEvalProc>(findSymbol(type + "Eval"));
    }
    interfaces::NodeModifyProc nodeModify(String type) const
    {
        return reinterpret_cast<interfaces::NodeModifyProc>(findSymbol(type + "Modify"));
    }
    interfaces::NodeChangedProc nodeChanged(String type) const
    {
        return reinterpret_cast<interfaces::NodeChangedProc>(findSymbol(type + "Changed"));
    }
    interfaces::NodeFreeProc nodeFree(String type) const
    {
        return reinterpret_cast<interfaces::NodeFreeProc>(findSymbol(type + "Free"));
    }
    NodeDirectProc nodeDirect(String type) const
    {
        return reinterpret_cast<NodeDirectProc>(findSymbol(type + "Direct"));
    }

protected:
    ~LibInfo() = default;
};

} // namespace tq::quelt_sdk::impl
