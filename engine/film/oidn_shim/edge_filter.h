#pragma once

// The denoiser's own filter: an edge-aware a-trous wavelet filter. Colour is
// divided by the albedo before filtering (texture then no longer looks like
// noise) and multiplied back after; each pass of growing stride averages a
// 5 x 5 neighbourhood (less its corners) whose weights fall with the colour
// difference measured against a local noise estimate, and with the albedo
// and normal differences.
// With "hdr" the colour differences are measured in a log domain, so bright
// and dark regions are judged by relative change. Every output pixel is a
// function of the previous pass only, so the result does not depend on how
// the rows are shared among threads.

#include "core/containers/quelt_arrays.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tq::quelt::oidn_shim::impl {

// Three floats a pixel anywhere in memory.
struct PixelView {
    std::byte* base = nullptr;
    std::size_t pixelStride = 12;
    std::size_t rowStride = 0;

    float3 load(std::uint32_t x, std::uint32_t y) const noexcept
    {
        float3 v;
        std::memcpy(&v, base + y * rowStride + x * pixelStride, sizeof v);
        return v;
    }
    void store(std::uint32_t x, std::uint32_t y, float3 v) const noexcept
    {
        std::memcpy(base + y * rowStride + x * pixelStride, &v, sizeof v);
    }
};

struct EdgeFilterSettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool hdr = false;
    // The guides are free of noise: their edges can be trusted fully.
    bool cleanAux = false;
    // 0 (default), 4 (fast), 5 (balanced) or 6 (high).
    int quality = 0;
};

enum class AuxKind { Albedo, Normal };

// Number of wavelet passes of the colour filter for a quality setting.
int colorPasses(int quality) noexcept;

// Denoises `color` into `output` (they may be the same memory: the input is
// read in full before anything is written). False only when scratch memory
// could not be had; the output is then untouched.
bool denoiseColor(EdgeFilterSettings const& settings, PixelView const& color, PixelView const* albedo,
                  PixelView const* normal, PixelView const& output);

// Removes noise from a guide image on its own (edges of the guide itself
// stop the averaging). Same contract as denoiseColor.
bool denoiseAux(EdgeFilterSettings const& settings, AuxKind kind, PixelView const& input, PixelView const& output);

} // namespace tq::quelt::oidn_shim::impl
