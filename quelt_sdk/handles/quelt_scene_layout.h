#pragma once

// The host's view of one item of a node type's input layout: a group, a
// header, a separator or an input item, walked read-only from the root a
// node gives (Node::layout()).
//
// An empty handle calls nothing and answers kind 0 (yet false from
// isInvalid(), since there is no item to be invalid), empty texts, Null
// types, no children, and expand() true: a missing item hides nothing.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Layout : public RefersTo<interfaces::ILayout> {
public:
    Layout() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Layout(interfaces::ILayout* layout) noexcept : RefersTo(layout) {}
    Layout(Layout const&) noexcept = default;
    Layout(Layout&&) noexcept = default;
    Layout& operator=(Layout const&) noexcept = default;
    Layout& operator=(Layout&&) noexcept = default;
    ~Layout() override;

    LayoutType type() const;
    String name() const;
    String path() const; // "[*]" where the item stands for every element
    String label(String lang) const;
    bool expand() const;
    AttrType attrType() const;
    AttrType arrayType() const;

    unsigned long long layoutCount() const;
    // The index must stay below layoutCount().
    Layout layout(unsigned long long index) const;
    Layout operator[](unsigned long long index) const;
    // Every child item, in order.
    LayoutVector layouts() const;

    bool isInvalid() const;
    bool isLayout() const;
    bool isHeader() const;
    bool isInput() const;
    bool isObject() const;
    bool isObjectArray() const;
    bool isSeparator() const;
};

} // namespace tq::quelt_sdk
