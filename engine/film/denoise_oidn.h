#pragma once

// What both films' denoiser calls share: the device error check and the
// handles of one call, released on every path.

#include "core/containers/quelt_arrays.h"

#include <OpenImageDenoise/oidn.h>

#include <cstddef>

namespace tq::quelt::denoise::impl {

// Logs the device's pending error, if any, and answers whether there was
// none.
bool checkDevice(OIDNDevice device);

// The handles one denoiser call creates; whatever is still held is released
// when the call ends, however it ends.
struct CallHandles {
    OIDNDevice device = nullptr;
    OIDNFilter filter = nullptr;
    OIDNFilter prefilter = nullptr;
    OIDNBuffer buffer = nullptr;

    CallHandles() = default;
    CallHandles(CallHandles const&) = delete;
    CallHandles& operator=(CallHandles const&) = delete;
    ~CallHandles();

    void releaseBuffer();
    void releasePrefilter();
};

// Bytes of the whole array: its own width x height pixels of 12 bytes.
std::size_t imageBytes(Vector2d<float3, true> const& image);

// A device buffer over `image`: its own memory when the device can use
// system memory (`shared` then true), else a copy.
OIDNBuffer imageBuffer(OIDNDevice device, Vector2d<float3, true>& image, bool& shared);

} // namespace tq::quelt::denoise::impl
