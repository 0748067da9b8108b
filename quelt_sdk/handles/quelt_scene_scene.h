#pragma once

// The host's view of a scene. Its operations arrive with the scene-file layer; for now it only carries the reference.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Scene : public RefersTo<interfaces::IScene> {
public:
    Scene() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Scene(interfaces::IScene* scene) noexcept : RefersTo(scene) {}
    Scene(Scene const&) noexcept = default;
    Scene(Scene&&) noexcept = default;
    Scene& operator=(Scene const&) noexcept = default;
    Scene& operator=(Scene&&) noexcept = default;
    ~Scene() override;
};

} // namespace tq::quelt_sdk
