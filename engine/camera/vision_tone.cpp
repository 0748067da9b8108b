#include "engine/camera/vision_tone.h"

#include "core/system/tq_logging.h"
#include "engine/camera/tonemapping_colour.h"

#include <exception>

namespace tq::quelt {

void VisionTone::initialize(float exposure, float contrast, float vibrance)
{
    try {
        visionTone::LinearRGBSpace<float> const rec709({0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f},
                                                       {0.3127f, 0.3290f});
        m_mapper = std::make_unique<visionTone::VisionToneMapper<float>>(rec709, exposure, contrast, vibrance);
    } catch (std::exception const& e) {
        // The render threads must never see a throw; the last good mapper
        // keeps the image going.
        logError("%s", e.what());
    }
}

float3 VisionTone::onCompute(float3 xyz) const
{
    if (!m_mapper)
        return xyz;
    visionTone::RGB_Color<float> const rgb = (*m_mapper)({xyz.x, xyz.y, xyz.z});
    return impl::tonemapRgbToXyz({rgb.r, rgb.g, rgb.b});
}

} // namespace tq::quelt
