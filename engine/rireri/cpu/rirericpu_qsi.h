#pragma once

// The path tracer's film. The path threads add their samples straight into
// the solver's images and the film's per-pixel counts; beyond the shared
// film this one makes the count image and decides whether the denoiser runs,
// preparing its guide images when it does.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/film/qsi.h"
#include "engine/film/qsi_old.h"

namespace tq::quelt::rireri::cpu {

class Qsi : public qsi::Qsi {
public:
    // The film on the processor at `size` with the alpha mode, then the
    // per-pixel count image; false, without the count image, when the film
    // cannot be made.
    bool create(uint2 size, String alpha);

    // The plain 1x1 path never denoises; the others denoise when the switch
    // is on, building the guide images first.
    bool onGenerateAlbedoAndNormalImages1x1() override;
    bool onGenerateAlbedoAndNormalImages2x2() override;
    bool onGenerateAlbedoAndNormalImages1x1_from2x2() override;

    QsiCamera camera; // the camera post-effects
    bool denoise = false;
};

} // namespace tq::quelt::rireri::cpu
