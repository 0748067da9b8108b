#pragma once

// A scene-graph path: the nodes from a root down to a leaf. The slot order
// below is a binary interface.

#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::interfaces {

class IPath : public IRefCounted {
public:
    virtual String path() const = 0; // the node ids joined by "|"
    virtual unsigned long long hash() const = 0;
    virtual bool dirty() const = 0; // a node after the root is dirty
    // From root to leaf; comes with one reference for the receiver.
    virtual INodeIterator* nodes() const = 0;
    virtual unsigned long long count() const = 0;
    virtual bool contains(INode* node) const = 0;
    virtual INode* root() const = 0;
    virtual INode* leaf() const = 0;
    // 0: the node directly above the leaf; null when there is none that high.
    virtual INode* parent(unsigned long long index) const = 0;
    virtual math::Mat4d transform(double time, unsigned long long elementIndex) const = 0;
    virtual bool visible() const = 0;
    virtual INode* material() const = 0;
    virtual INode* subdivision() const = 0;
};

} // namespace tq::quelt_sdk::interfaces
