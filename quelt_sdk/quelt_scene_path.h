#pragma once

// One scene path: the chain of nodes from a scene root down to a node.

#include "core/tq_export.h"
#include "core/tq_refcounted.h"
#include "quelt_sdk/interfaces.h"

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
};

} // namespace tq::quelt_sdk
