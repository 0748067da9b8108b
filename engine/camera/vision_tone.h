#pragma once

// The vision tone operator: the perception-based mapper for Rec. 709 / D65
// output, wrapped as a tone-mapping operator.

#include "engine/camera/tonemapping.h"
#include "engine/camera/vision_tone_mapper.h"

#include <memory>

namespace tq::quelt {

class VisionTone final : public Tonemapping {
public:
    VisionTone() = default;
    VisionTone(VisionTone const&) = delete;
    VisionTone& operator=(VisionTone const&) = delete;

    // Replaces the mapper. Should the mapper refuse its inputs, the refusal is
    // logged as an error and the previous mapper stays.
    void initialize(float exposure, float contrast, float vibrance);
    // Without a mapper (never initialised) the input is returned unchanged.
    float3 onCompute(float3 xyz) const override;

    visionTone::VisionToneMapper<float> const* mapper() const noexcept { return m_mapper.get(); }

private:
    std::unique_ptr<visionTone::VisionToneMapper<float>> m_mapper;
};

} // namespace tq::quelt
