#pragma once

// Lists of nodes and of scene paths made for a caller. A new iterator comes
// with one reference that its receiver releases; the items it yields are lent
// and stay valid while the iterator lives. The slot orders are a binary
// interface.

#include "core/containers/tq_refcounted.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::interfaces {

class INodeIterator : public IRefCounted {
public:
    virtual unsigned long long count() const = 0;
    virtual bool contains(INode* node) const = 0;
    // first() rewinds; next() gives null at the end. Null when nothing is listed.
    virtual INode* first() = 0;
    virtual INode* next() = 0;
};

class IPathIterator : public IRefCounted {
public:
    virtual unsigned long long count() const = 0;
    virtual bool containsPath(IPath* path) const = 0;
    virtual bool containsNode(INode* node) const = 0; // some listed path passes through it
    virtual IPath* first() = 0;
    virtual IPath* next() = 0;
};

} // namespace tq::quelt_sdk::interfaces
