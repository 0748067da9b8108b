// The engine's default CAM16 viewing conditions.

#include "engine/colour/cam16.h"

namespace tq::quelt {

// Every field but A_w is constant-initialised, so it is valid before any
// load-time code runs; A_w follows from the others below.
constinit SetupCam16 DefaultSetupCam16 = {
    95.04705810546875f, 100.0f, 108.88287353515625f, // D65
    20.0f,
    50.0f,
    1.0f,
    0.8908987045288086f,
    0.69f,
    1.0f,
    {1.022498607635498f, 0.985453724861145f, 0.9298414587974548f},
    0.6299605369567871f,
    0.2f,
    1.9272136688232422f,
    1.0003039836883545f,
    1.0003039836883545f,
    0.0f,
};

namespace {

// A_w = (2 R'_a + G'_a + B'_a / 20 - 0.305) N_bb of the adapted white; the
// white's cone responses are M16 applied to its XYZ.
float achromaticResponseOfWhite(SetupCam16 const& setup)
{
    float3 const white{97.55532836914062f, 101.6468734741211f, 108.476806640625f};
    float3 const a = Cam16::PostAdaptation(white, &setup);
    return (2.0f * a.x + a.y + 0.05f * a.z - 0.305f) * setup.nbb;
}

struct SetAchromaticWhite {
    SetAchromaticWhite() { DefaultSetupCam16.aw = achromaticResponseOfWhite(DefaultSetupCam16); }
} const s_setAchromaticWhite;

} // namespace

} // namespace tq::quelt
