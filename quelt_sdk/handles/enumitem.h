#pragma once

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/enumitem.h"

namespace tq::quelt_sdk {

// One choice of an enum input. An empty handle reads like an item of no list:
// index -1, integer -1, real -1.0, empty texts.
class TQ_API EnumItem : public RefersTo<interfaces::IEnumItem> {
public:
    EnumItem() noexcept = default;
    // Takes its own reference: items are lent by the metadata that keeps them.
    explicit EnumItem(interfaces::IEnumItem* item) noexcept : RefersTo(item) {}
    EnumItem(EnumItem const&) noexcept = default;
    EnumItem(EnumItem&&) noexcept = default;
    EnumItem& operator=(EnumItem const&) noexcept = default;
    EnumItem& operator=(EnumItem&&) noexcept = default;
    ~EnumItem() override;

    long long index() const;
    bool isValid() const;
    long long intValue() const;
    double realValue() const;
    String strValue() const;
    String label(String lang) const;
    String help(String lang) const;
};

} // namespace tq::quelt_sdk
