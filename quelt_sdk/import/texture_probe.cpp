#include "quelt_sdk/import/texture_probe.h"

#include "core/io/image_io.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Images up to this many pixels are decoded whole (64 MiB of floats at
// four channels); a larger one is trusted on its header alone.
constexpr long long maxDecodedPixels = 1ll << 22;
// A tangent-space normal map's mean: red and green about one half (the
// surface's own normal on average), blue well above both.
constexpr double normalMapMiddleTolerance = 0.15;
constexpr double normalMapMinBlue = 0.7;

} // namespace

TextureProbe probeTexture(String path)
{
    TextureProbe probe;
    imageio::ImageIo* const io = imageio::imageIo();
    if (!io) {
        // Nothing to look with: the file texture will say what it finds.
        probe.decodes = true;
        return probe;
    }
    std::string error;
    std::unique_ptr<imageio::ImageReader> reader = io->open(path.buf(), error);
    if (!reader) {
        probe.why = String(error.empty() ? "it is not an image" : error.c_str());
        return probe;
    }
    imageio::FileSpec const& spec = reader->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.channels <= 0) {
        probe.why = String("it declares no pixels");
        return probe;
    }
    probe.channels = spec.channels;
    long long const pixels = static_cast<long long>(spec.width) * spec.height;
    if (pixels > maxDecodedPixels) {
        probe.decodes = true;
        return probe;
    }
    int const channels = spec.channels < 3 ? spec.channels : 3;
    std::vector<float> values(static_cast<std::size_t>(pixels) * channels);
    if (!reader->readFloat(channels, values.data(), error)) {
        probe.why = String(error.empty() ? "its pixels do not decode" : error.c_str());
        return probe;
    }
    double sums[3] = {0, 0, 0};
    for (long long p = 0; p < pixels; ++p)
        for (int c = 0; c < channels; ++c)
            sums[c] += static_cast<double>(values[static_cast<std::size_t>(p * channels + c)]);
    for (int c = 0; c < 3; ++c)
        probe.mean[c] = sums[c < channels ? c : 0] / static_cast<double>(pixels);
    probe.decodes = true;
    return probe;
}

bool looksLikeNormalMap(TextureProbe const& probe)
{
    return probe.decodes && probe.channels >= 3 && std::abs(probe.mean[0] - 0.5) < normalMapMiddleTolerance &&
           std::abs(probe.mean[1] - 0.5) < normalMapMiddleTolerance && probe.mean[2] > normalMapMinBlue;
}

} // namespace tq::quelt_sdk
