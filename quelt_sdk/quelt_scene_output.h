#pragma once

// The host's view of one output of a node.

#include "core/tq_export.h"
#include "core/tq_refcounted.h"
#include "quelt_sdk/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Output : public RefersTo<interfaces::IOutput> {
public:
    Output() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Output(interfaces::IOutput* output) noexcept : RefersTo(output) {}
    Output(Output const&) noexcept = default;
    Output(Output&&) noexcept = default;
    Output& operator=(Output const&) noexcept = default;
    Output& operator=(Output&&) noexcept = default;
    ~Output() override;
};

} // namespace tq::quelt_sdk
