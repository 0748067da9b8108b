#pragma once

// One item of an enum attribute's list of choices. Items are made and kept by
// the attribute's metadata; the slot order below is a binary interface.

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::interfaces {

class IEnumItem : public IRefCounted {
public:
    virtual long long index() const = 0; // -1 for an item that belongs to no list
    virtual bool isValid() const = 0;    // index() >= 0
    virtual long long intValue() const = 0;
    virtual double realValue() const = 0;
    virtual String strValue() const = 0;
    // Texts for a language, falling back to "en"; the label in sentence case.
    virtual String label(String lang) const = 0;
    virtual String help(String lang) const = 0;
};

} // namespace tq::quelt_sdk::interfaces
