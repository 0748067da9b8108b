// Height maps read from image files.

#include "engine/geometry/height_map.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>

namespace tq::quelt {

bool HeightMap::loadImage(String path, float minHeight, float maxHeight, bool minmax)
{
    heights.free();
    auto input = OIIO::ImageInput::open(path.buf());
    if (!input)
        return false;
    OIIO::ImageSpec const& spec = input->spec();
    if (spec.width <= 0 || spec.height <= 0 || !heights.create(uint2{unsigned(spec.width), unsigned(spec.height)}))
        return false;
    int const channels = spec.nchannels;
    if (channels < 1 || channels > 4)
        return false;
    Vector<float, true> texels;
    if (!texels.create(std::uint64_t(spec.width) * std::uint64_t(spec.height) * std::uint64_t(channels))) {
        heights.free();
        return false;
    }
    if (!input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, texels.data)) {
        heights.free();
        return false;
    }
    int const used = std::min(channels, 3);
    std::size_t const count = std::size_t(spec.width) * std::size_t(spec.height);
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

} // namespace tq::quelt
