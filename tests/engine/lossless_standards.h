#pragma once

// Standard materials that keep all the light they meet, for furnace checks
// inside the kit's light box in either integrator: a white conductor
// (reflectance 1, so F = 1, energy compensation on) and a lossless clear
// dielectric.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace scene_kit {

struct LosslessStandard {
    char const* type;
    std::function<void(tq::quelt_sdk::Node&)> setUp;
};

inline std::vector<LosslessStandard> losslessStandards()
{
    return {
        {"conductor",
         [](tq::quelt_sdk::Node& n) {
             EXPECT_TRUE(n.findInput("reflectance").set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}}));
             EXPECT_TRUE(n.findInput("roughness").set(30.0));
         }},
        {"dielectric",
         [](tq::quelt_sdk::Node& n) {
             EXPECT_TRUE(n.findInput("transmittance").set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}}));
             EXPECT_TRUE(n.findInput("roughness").set(0.0));
         }},
    };
}

} // namespace scene_kit
