#pragma once

// One scene path: the chain of nodes from a scene root down to a node, with
// the transform, visibility, material and subdivision that apply along it.
//
// An empty handle calls nothing and answers empty texts, 0, false, empty
// nodes and vectors; visible() is true and transform() the identity, so a
// missing path neither hides nor moves anything.

#include "core/tq_export.h"
#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Path : public RefersTo<interfaces::IPath> {
public:
    Path() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Path(interfaces::IPath* path) noexcept : RefersTo(path) {}
    Path(Path const&) noexcept = default;
    Path(Path&&) noexcept = default;
    Path& operator=(Path const&) noexcept = default;
    Path& operator=(Path&&) noexcept = default;
    ~Path() override;

    String path() const; // the node ids from root to leaf, joined by "|"
    unsigned long long hash() const;
    bool dirty() const;
    unsigned long long count() const;
    bool contains(Node node) const;
    NodeVector nodes() const; // root first
    Node root() const;
    Node leaf() const;
    // 0: the node directly above the leaf, 1: the one above that.
    Node parent(unsigned long long index) const;
    // At a time, for one element of the instancers on the path.
    math::Mat4d transform(double time, unsigned long long elementIndex) const;
    bool visible() const;
    Node material() const;
    Node subdivision() const;
};

} // namespace tq::quelt_sdk
