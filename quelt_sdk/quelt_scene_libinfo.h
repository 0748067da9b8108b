#pragma once

// The host's view of one loaded node library.

#include "core/tq_export.h"
#include "core/tq_refcounted.h"
#include "quelt_sdk/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API LibInfo : public RefersTo<interfaces::ILibInfo> {
public:
    LibInfo() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit LibInfo(interfaces::ILibInfo* info) noexcept : RefersTo(info) {}
    LibInfo(LibInfo const&) noexcept = default;
    LibInfo(LibInfo&&) noexcept = default;
    LibInfo& operator=(LibInfo const&) noexcept = default;
    LibInfo& operator=(LibInfo&&) noexcept = default;
    ~LibInfo() override;
};

} // namespace tq::quelt_sdk
