// Height maps read from image files.

#include "engine/geometry/height_map.h"

#include "engine/images/image_file_input.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Heights average the colour channels; a fourth (alpha) is read and ignored.
constexpr int kMaxHeightChannels = 4;
constexpr int kColourChannels = 3;

} // namespace

// The old heights are released before the file is opened, so a failed load does not keep them.
bool HeightMap::loadImage(String path, float minHeight, float maxHeight, bool minmax)
{
    heights.free();
    // The declared size is checked at open, before anything is allocated.
    ImageFileInput input;
    if (!input.open(path))
        return false;
    imageio::FileSpec const& spec = input.spec();
    int const channels = spec.channels;
    // Passing this test makes the casts to unsigned below lossless and keeps the channel count
    // that divides the sum above zero.
    if (spec.width <= 0 || spec.height <= 0 || channels < 1 || channels > kMaxHeightChannels)
        return false;
    if (!heights.create(uint2{unsigned(spec.width), unsigned(spec.height)}))
        return false;
    Vector<float, true> texels;
    // The product is formed in 64 bits: 40000 x 40000 texels of 4 channels are 6.4 billion floats,
    // beyond 32 bits.
    if (!texels.create(std::uint64_t(spec.width) * std::uint64_t(spec.height) * std::uint64_t(channels)) ||
        !input.readFloats(channels, texels.data)) {
        // The heights are allocated but not yet filled here, so they are dropped rather than left
        // looking like a loaded map.
        heights.free();
        return false;
    }
    int const used = std::min(channels, kColourChannels);
    std::size_t const count = std::size_t(spec.width) * std::size_t(spec.height);
    // Channels are interleaved, so the stride is the full channel count even when fewer are
    // averaged. RGBA (0.2, 0.4, 0.6, 1) has mean 0.4, which min-max mapping onto [10, 20] turns
    // into 14; without the mapping the mean is stored unclamped and both limits are ignored.
    for (std::size_t i = 0; i < count; ++i) {
        float sum = 0.f;
        for (int c = 0; c < used; ++c)
            sum += texels[i * std::size_t(channels) + std::size_t(c)];
        float mean = sum / float(used);
        if (minmax)
            mean = minHeight + std::clamp(mean, 0.f, 1.f) * (maxHeight - minHeight);
        heights.data[i] = mean;
    }
    return true;
}

bool HeightMap::loadImage(String path, quelt_sdk::Node const& grid)
{
    double const minHeight = grid.findInput(String("minHeight")).asReal(true);
    double const maxHeight = grid.findInput(String("maxHeight")).asReal(true);
    bool const minmax = grid.findInput(String("mode")).asString() == String("minmax");
    return loadImage(path, static_cast<float>(minHeight), static_cast<float>(maxHeight), minmax);
}

} // namespace tq::quelt
