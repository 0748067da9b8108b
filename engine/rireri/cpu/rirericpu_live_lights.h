#pragma once

// Light that a path adds also goes to the live-light group of its emitter, so
// that the group can be rescaled after the render.

#include "engine/rireri/cpu/rirericpu.h"

namespace tq::quelt::rireri::cpu {

// Luminance at the half-pixel `subPixel` names, XYZ at its pixel.
inline void addLiveLight(Solver::LiveLight& group, std::uint32_t subPixel, float3 xyz) noexcept
{
    std::uint32_t const hx = subPixel & 0xFFFFu;
    std::uint32_t const hy = subPixel >> 16;
    if (group.illuminance.image.data != nullptr)
        group.illuminance.image(hx, hy) += xyz.y;
    if (group.xyz.image.data != nullptr) {
        float3& p = group.xyz.image(hx / 2, hy / 2);
        p = {p.x + xyz.x, p.y + xyz.y, p.z + xyz.z};
    }
}

} // namespace tq::quelt::rireri::cpu
