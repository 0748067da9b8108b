#pragma once

// The value that travels with every progress event of a render: the render
// core and the solvers build one, observers receive it with onProgress.
// Copies share one immutable record.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"

namespace tq::quelt_sdk {

class TQ_API Progress : public RefersTo<IRefCounted> {
public:
    Progress();
    Progress(Progress const&) noexcept = default;
    Progress& operator=(Progress const&) noexcept = default;
    ~Progress() override;
};

} // namespace tq::quelt_sdk
