#include "render_support.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdlib>

namespace render_test {

double LinearImage::meanAround(int cx, int cy, int radius) const
{
    double sum = 0.0;
    int count = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            float const* p = at(x, y);
            sum += (double(p[0]) + p[1] + p[2]) / 3.0;
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

LinearImage readLinear(std::filesystem::path const& path)
{
    LinearImage image;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return image;
    OIIO::ImageSpec const& spec = in->spec();
    if (spec.nchannels < 3)
        return image;
    std::vector<float> pixels(std::size_t(spec.width) * spec.height * spec.nchannels);
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data()))
        return image;
    bool const encoded = spec.format.basetype == OIIO::TypeDesc::UINT8;
    auto decode = [encoded](float v) {
        if (!encoded)
            return v;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    image.width = spec.width;
    image.height = spec.height;
    image.rgb.resize(std::size_t(spec.width) * spec.height * 3);
    for (std::size_t i = 0; i < std::size_t(spec.width) * spec.height; ++i)
        for (int c = 0; c < 3; ++c)
            image.rgb[3 * i + c] = decode(pixels[i * spec.nchannels + c]);
    return image;
}

} // namespace render_test
