#include "quelt_sdk/import/texture_probe.h"

#include "core/io/image_io.h"
#include "quelt_sdk/model/image_cache.h"

#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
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
// The probed images kept decoded for the file textures, at most this many
// pixels in all (128 MiB as four-channel floats).
constexpr long long maxKeptPixels = 1ll << 23;

// The file textures an import makes of the files it probed read them only
// at their preparation, after the import has returned, and the shared image
// cache drops an image with its last hold. The probe therefore reads through
// that cache and keeps its most recent images held, so the file texture finds
// each one decoded instead of decoding it a second time. The oldest hold goes
// first once the pixels pass the bound; a texture in use holds its own.
class KeptImages {
public:
    void keep(quelt_sdk::CachedImage image, long long pixels)
    {
        std::vector<quelt_sdk::CachedImage> released;
        {
            std::lock_guard<std::mutex> const lock(m_mutex);
            m_images.push_back({image, pixels});
            m_pixels += pixels;
            while (m_pixels > maxKeptPixels && m_images.size() > 1) {
                released.push_back(m_images.front().image);
                m_pixels -= m_images.front().pixels;
                m_images.pop_front();
            }
        }
        // A last release takes the cache's lock: not under ours.
        for (quelt_sdk::CachedImage& hold : released)
            impl_imageCacheDetach(&hold);
    }

private:
    struct Kept {
        quelt_sdk::CachedImage image;
        long long pixels;
    };
    std::mutex m_mutex;
    std::deque<Kept> m_images;
    long long m_pixels = 0;
};

// Never destroyed: the cache its holds belong to may go first at exit.
KeptImages& keptImages()
{
    static KeptImages* const kept = new KeptImages();
    return *kept;
}

// The probe of an image the shared cache decodes: false, with nothing
// learnt, when the cache does not hold its layout (a channel count it does
// not keep); the direct read then decides. A file the cache refused (a
// size it cannot hold, a layout the image library would misread or read
// past its buffers on) is never read directly: it does not decode, as the
// file texture will find, and the cache has logged why.
bool probeThroughCache(String const& path, long long pixels, bool withMean, TextureProbe& probe)
{
    quelt_sdk::CachedImage hold;
    imageio::FileSpec spec;
    std::uint32_t result = 0;
    if (!impl_imageCacheRead(&hold, &spec, &result, path, false)) {
        if (result == quelt_sdk::kCachedImageUnsupported)
            return false;
        probe.why = String("the image reader refuses it, as logged");
        return true;
    }
    if (!withMean) {
        probe.decodes = true;
        keptImages().keep(hold, pixels);
        return true;
    }
    std::vector<float> rgba;
    bool const copied = spec.width > 0 && spec.height > 0 &&
                        static_cast<long long>(spec.width) * spec.height == pixels &&
                        (rgba.resize(static_cast<std::size_t>(pixels) * 4),
                         impl_imageRgbaTexels(hold.image, static_cast<std::uint32_t>(spec.width),
                                              static_cast<std::uint32_t>(spec.height), rgba.data()));
    if (!copied) {
        impl_imageCacheDetach(&hold);
        return false;
    }
    // The lookups give grey images as grey in red, green and blue: the same
    // means as the first channel alone.
    double sums[3] = {0, 0, 0};
    for (long long p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c)
            sums[c] += static_cast<double>(rgba[static_cast<std::size_t>(p * 4 + c)]);
    for (int c = 0; c < 3; ++c)
        probe.mean[c] = sums[c] / static_cast<double>(pixels);
    probe.decodes = true;
    keptImages().keep(hold, pixels);
    return true;
}

} // namespace

TextureProbe probeTexture(String path, bool withMean)
{
    TextureProbe probe;
    imageio::ImageIo* const io = imageio::imageIo();
    if (!io) {
        // Nothing to look with: the file texture will say what it finds.
        probe.decodes = true;
        return probe;
    }
    // The header through the checks the cache makes: the image library
    // sees no file the cache would refuse before it opens it.
    imageio::FileSpec spec;
    String why;
    if (!impl_imageFileSpec(&spec, &why, path)) {
        probe.why = why.isEmpty() ? String("it is not an image") : why;
        return probe;
    }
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
    if (probeThroughCache(path, pixels, withMean, probe))
        return probe;
    std::string error;
    std::unique_ptr<imageio::ImageReader> const reader = io->open(path.buf(), error);
    int const channels = spec.channels < 3 ? spec.channels : 3;
    std::vector<float> values(static_cast<std::size_t>(pixels) * channels);
    // The file as it was probed, or not read: `values` holds its sides.
    bool const same = reader && reader->spec().width == spec.width && reader->spec().height == spec.height &&
                      reader->spec().channels == spec.channels;
    if (!same || !reader->readFloat(channels, values.data(), error)) {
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
