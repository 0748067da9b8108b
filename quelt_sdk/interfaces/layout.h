#pragma once

// One item of a node type's input layout tree. The slot order below is a
// binary interface.

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>

namespace tq::quelt_sdk {

// The kind of a layout item. Scoped: Input and Object are also class names.
enum class LayoutType : std::uint32_t {
    Invalid = 0,
    Layout = 1, // a group of items; the root
    Header = 2,
    Input = 3,
    Object = 4,
    ObjectArray = 5,
    Separator = 6,
};

namespace interfaces {

class ILayout : public IRefCounted {
public:
    virtual LayoutType type() const = 0;
    virtual String name() const = 0;
    virtual String path() const = 0; // the element index "[0]" reads "[*]"
    virtual String label(String lang) const = 0;
    virtual bool expand() const = 0;
    virtual AttrType attrType() const = 0;
    virtual AttrType arrayType() const = 0;
    virtual unsigned long long layoutCount() const = 0;
    // Lent; the index must stay below layoutCount().
    virtual ILayout* layout(unsigned long long index) const = 0;
    virtual bool isInvalid() const = 0;
    virtual bool isLayout() const = 0;
    virtual bool isHeader() const = 0;
    virtual bool isInput() const = 0;
    virtual bool isObject() const = 0;
    virtual bool isObjectArray() const = 0;
    virtual bool isSeparator() const = 0;
};

} // namespace interfaces

} // namespace tq::quelt_sdk
