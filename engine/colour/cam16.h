#pragma once

// The CAM16 colour appearance model as the colour code uses it: viewing
// conditions and the post-adaptation step. Symbols are those of the
// published model.

#include "core/containers/quelt_arrays.h"

#include <type_traits>

namespace tq::quelt {

// Viewing conditions, eighteen floats in this order.
struct SetupCam16 {
    float xw, yw, zw; // adopted white, XYZ scaled so that Y = 100
    float yb;         // relative background luminance Y_b
    float la;         // adapting luminance L_A in cd/m^2
    float f;          // surround factor F
    float flRoot4;    // F_L^(1/4)
    float c;          // impact of the surround
    float nc;         // chromatic induction factor N_c
    float3 dRgb;      // degree-of-adaptation factors D_R, D_G, D_B
    float fl;         // luminance-level adaptation factor F_L
    float n;          // Y_b / Y_w
    float z;          // 1.48 + sqrt(n)
    float nbb;        // brightness induction factor N_bb
    float ncb;        // chromatic induction factor of the background N_cb
    float aw;         // achromatic response of the white A_w
};
static_assert(sizeof(SetupCam16) == 18 * sizeof(float) && std::is_standard_layout_v<SetupCam16>);

// The engine's viewing conditions: D65 white, L_A = 50 cd/m^2, Y_b = 20,
// average surround. Set when the library loads (A_w through PostAdaptation)
// and only read afterwards, from any thread.
extern SetupCam16 DefaultSetupCam16;

struct Cam16 {
    // The post-adaptation cone responses (R_a, G_a, B_a) of cone responses
    // (R, G, B) on the scale where the white has Y = 100; a null setup means
    // DefaultSetupCam16.
    static float3 PostAdaptation(float3 rgb, SetupCam16 const* setup);
    // The CAM16-UCS coordinates (J', a', b') of a colour given as CIE XYZ
    // with Y = 1 for the white; a null setup means DefaultSetupCam16.
    static float3 ComputeUCS(float3 xyz, SetupCam16 const* setup);
};

} // namespace tq::quelt
