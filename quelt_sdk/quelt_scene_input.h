#pragma once

// The host's view of one input of a node.

#include "core/tq_export.h"
#include "core/tq_refcounted.h"
#include "quelt_sdk/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Input : public RefersTo<interfaces::IInput> {
public:
    Input() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Input(interfaces::IInput* input) noexcept : RefersTo(input) {}
    Input(Input const&) noexcept = default;
    Input(Input&&) noexcept = default;
    Input& operator=(Input const&) noexcept = default;
    Input& operator=(Input&&) noexcept = default;
    ~Input() override;
};

} // namespace tq::quelt_sdk
