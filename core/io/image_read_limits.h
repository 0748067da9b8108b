#pragma once

// What one image file from outside may cost when it is decoded, and how its
// values are kept sound. The budget is the process's: every engine shares
// one cache of decoded images, so a host sets it once
// (quelt_sdk::Engine::setImageMemoryBudget) and every texture, image dome
// and height map read afterwards is held to it.

#include "core/io/image_io.h"
#include "core/text/tq_string.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tq::imageio {

// 2 GiB: a 16384 x 16384 RGB image of floats needs 3 GiB and is refused; an
// 8192 x 8192 RGBA one (1 GiB) is read.
inline constexpr std::uint64_t kDefaultImageMemoryBudget = std::uint64_t(2) << 30;

// The most bytes one image may take decoded, as floats in the layout it is
// held in. Setting 0 restores the default.
std::uint64_t imageMemoryBudget();
void setImageMemoryBudget(std::uint64_t bytes);

// Why `floatBytes` of decoded pixels are not held (empty when they fit the
// budget), naming the sides and channels the header declares.
String imageBudgetProblem(long long width, long long height, int channels, std::uint64_t floatBytes);

// The largest finite value a file's pixel type stores: what +Inf becomes.
inline float largestFinite(PixelType stored)
{
    constexpr float kLargestHalf = 65504.0f;
    return stored == PixelType::Half ? kLargestHalf : std::numeric_limits<float>::max();
}

// Makes every value finite: NaN and -Inf become 0 (nothing), +Inf the
// largest finite value of the stored type; the number changed. A black or
// transparent texel is a sound answer where a NaN would spread through every
// sum it enters and blacken the surface.
inline std::uint64_t makeFinite(float* values, std::uint64_t count, float largest)
{
    std::uint64_t changed = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        float const v = values[i];
        if (std::isfinite(v))
            continue;
        values[i] = v > 0.0f ? largest : 0.0f;
        ++changed;
    }
    return changed;
}

// The one warning of a read that changed `count` values, naming the file.
String nonFiniteWarning(String const& path, std::uint64_t count, float largest);

// "3.0 GiB", "812 KiB", "17 bytes": sizes for messages.
String byteText(std::uint64_t bytes);

} // namespace tq::imageio
