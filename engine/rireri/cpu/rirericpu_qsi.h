#pragma once

// The path tracer's film. The path threads add their samples straight into
// it; beyond the shared film it keeps the per-pixel sample counts and decides
// whether the denoiser runs, preparing its guide images when it does.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"

#include <cstdint>

namespace tq::quelt::rireri::cpu {

class Qsi {
public:
    // The film at `size` with the alpha mode `alpha`, then the count image;
    // false, without the count image, when the film cannot be made.
    bool create(uint2 size, String alpha);
    // Gives the film its image threads once.
    void createThreads(unsigned int count);

    bool onGenerateAlbedoAndNormalImages1x1();
    bool onGenerateAlbedoAndNormalImages2x2();
    bool onGenerateAlbedoAndNormalImages1x1_from2x2();

    // Adds to the half-precision albedo or normal sum of a half-pixel.
    void addAlbedo(half3 value, ushort2 position) noexcept;
    void addNormal(half3 value, ushort2 position) noexcept;

    // Per-half-pixel albedo and normal sums (2w x 2h) and the per-pixel count
    // of camera samples that saw the environment.
    Vector2d<half3, true> albedoSums;
    Vector2d<half3, true> normalSums;
    Vector2d<float, true> alphaSums;
    // Per-pixel sample counts of the full image.
    Vector2d<std::uint32_t, true> sampleCounts;
    String alpha; // the alpha mode the film was last created with
    bool denoise = false;
    unsigned int imageThreads = 0;
    // The adapter's display-transform switch, read for 8-bit images.
    bool const* displayTransform = nullptr;
};

} // namespace tq::quelt::rireri::cpu
