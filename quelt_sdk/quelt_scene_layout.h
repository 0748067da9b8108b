#pragma once

// The host's view of one item of a node type's input layout.

#include "core/tq_export.h"
#include "core/tq_refcounted.h"
#include "quelt_sdk/interfaces.h"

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
};

} // namespace tq::quelt_sdk
