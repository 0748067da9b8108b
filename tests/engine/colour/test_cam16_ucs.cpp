// The CAM16-UCS coordinates the noise measure compares colours in.

#include "engine/colour/cam16.h"

#include <gtest/gtest.h>

namespace {

using tq::quelt::Cam16;
using tq::quelt::float3;

// Runs known XYZ colours through the UCS conversion and compares all three coordinates, then
// checks lightness alone for a grey made by scaling the white by 0.2.
TEST(Cam16Ucs, ReferenceColours)
{
    struct Case {
        char const* what;
        float3 xyz;
        float3 ucs;
        float tolerance;
    };
    for (Case const& c : {
             Case{"black", {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, 1e-3f},
             Case{"D65 white", {0.95047058f, 1.f, 1.08882874f}, {100.f, -1.4932f, -0.8459f}, 2e-3f},
             Case{"sRGB red", {0.4124564f, 0.2126729f, 0.0193339f}, {59.41f, 46.53f, 24.13f}, 1e-2f},
         }) {
        float3 const u = Cam16::ComputeUCS(c.xyz, nullptr);
        // The tolerance is relative above 1 and absolute below it: J of red may be off by 0.01 *
        // 59.41 = 0.594, the zeros of black by 0.001.
        EXPECT_NEAR(u.x, c.ucs.x, c.tolerance * std::max(1.0f, std::abs(c.ucs.x))) << c.what;
        EXPECT_NEAR(u.y, c.ucs.y, c.tolerance * std::max(1.0f, std::abs(c.ucs.y))) << c.what;
        EXPECT_NEAR(u.z, c.ucs.z, c.tolerance * std::max(1.0f, std::abs(c.ucs.z))) << c.what;
    }
    EXPECT_NEAR(Cam16::ComputeUCS({0.95047058f * 0.2f, 0.2f, 1.08882874f * 0.2f}, nullptr).x, 54.668f, 0.01f);
}

} // namespace
