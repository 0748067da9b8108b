// Image files read for textures, environments and height maps. The first
// byte chooses the extension the file is written under (the formats the
// image inputs offer, and one no format claims, which leaves the choice to
// the file's content); the rest is the file. It is read through the
// image-file cache, as texture and, every other input, converted to linear,
// then as a height map. Whatever is accepted has the size its header
// declared and within the limits, and only finite values; the cache lets go
// of the file with its last handle.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/io/image_read_limits.h"
#include "core/text/tq_string.h"
#include "engine/geometry/height_map.h"
#include "engine/images/image_file_input.h"
#include "engine/images/image_file_system.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace quelt_fuzz::image {

namespace {

namespace q = tq::quelt;

constexpr char const* kExtensions[] = {".png", ".jpg", ".bmp", ".tga", ".tif",
                                       ".iff", ".dpx", ".exr", ".hdr", ".image"};
constexpr std::size_t kExtensionCount = sizeof(kExtensions) / sizeof(kExtensions[0]);

// Deflate inflates no stream past 1032 times its size; a PNG value is at
// least one bit of its rows (a 1-bit palette index gives three).
constexpr std::uint64_t kDeflateMostRatio = 1032;
constexpr std::uint64_t kPngValuesPerBit = 3;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The size a decoded image may have: what the header promised, inside the
// limits and the memory budget, and no more than its file can give: a PNG
// by what deflate can pack into it, any other format by the generic ratio.
bool withinLimits(std::uint64_t width, std::uint64_t height, std::uint64_t channels, std::size_t fileBytes,
                  bool png)
{
    std::uint64_t const values = width * height * channels;
    std::uint64_t const file = fileBytes > 0 ? fileBytes : 1;
    bool const fileCanGive = values <= q::kImageValuesAlwaysRead ||
                             (png ? values <= kPngValuesPerBit * 8 * (kDeflateMostRatio * file + 1024)
                                  : values * sizeof(float) <= q::kMaxImageExpansion * file);
    return width <= q::kMaxImageSide && height <= q::kMaxImageSide && values <= q::kMaxImageValues && fileCanGive &&
           values * sizeof(float) <= tq::imageio::imageMemoryBudget();
}

// Every value of a decoded image is a finite number.
bool allFinite(q::Image const& image)
{
    auto const* values = reinterpret_cast<float const*>(image.data.data);
    std::uint64_t const n =
        std::uint64_t(image.size.x) * image.size.y * q::Image::channelCount(image.type);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// One decoding thread for the process. The image library hands its thread
// count to decoders that start a pool of workers for every file they open:
// the JPEG 2000 reader, which tries every file whose extension did not
// decide, started and joined sixteen threads for nearly every input, most
// of the harness's time. One worker decodes the same values.
void oneDecodingThread()
{
    static bool const done = [] { return OIIO::attribute("threads", 1); }();
    (void)done;
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    oneDecodingThread();
    LogCount const log;
    if (size == 0)
        return 0;
    std::string const file = std::string("image") + kExtensions[data[0] % kExtensionCount];
    bool const toLinear = (data[0] / kExtensionCount) % 2 == 1;
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + file;
    putFile(path, data + 1, size - 1);
    std::size_t const fileBytes = size - 1;
    bool const png = fileBytes >= sizeof kPngSignature && std::memcmp(data + 1, kPngSignature, sizeof kPngSignature) == 0;

    {
        q::ImageSmart image;
        tq::imageio::FileSpec spec;
        q::ImageFileSystem::EnumResult result = q::ImageFileSystem::Loaded;
        bool const ok = q::GlobalImageFileSystem.read(image, spec, result, tq::String(path.c_str()), toLinear);
        if (ok) {
            QUELT_FUZZ_CHECK("image", image.image != nullptr && result == q::ImageFileSystem::Loaded);
            q::Image const& decoded = *image.image;
            QUELT_FUZZ_CHECK("image", decoded.size.x == std::uint32_t(spec.width) &&
                                          decoded.size.y == std::uint32_t(spec.height));
            QUELT_FUZZ_CHECK("image", withinLimits(decoded.size.x, decoded.size.y,
                                                   std::uint64_t(spec.channels), fileBytes, png));
            QUELT_FUZZ_CHECK("image", allFinite(decoded));
        } else {
            QUELT_FUZZ_CHECK("image", image.image == nullptr);
            QUELT_FUZZ_CHECK("image", result == q::ImageFileSystem::CannotRead ||
                                          result == q::ImageFileSystem::Unsupported);
        }
        image.detach();
        QUELT_FUZZ_CHECK("image", q::GlobalImageFileSystem.entryCount() == 0);
    }

    q::HeightMap map;
    if (map.loadImage(tq::String(path.c_str()), 0.f, 1.f, toLinear)) {
        QUELT_FUZZ_CHECK("image", map.width() > 0 && map.height() > 0);
        QUELT_FUZZ_CHECK("image", withinLimits(map.width(), map.height(), 1, fileBytes, png));
    } else {
        QUELT_FUZZ_CHECK("image", map.width() == 0 && map.heights.data == nullptr);
    }
    QUELT_FUZZ_CHECK("image", onlyInput(folder, file));
    return 0;
}

} // namespace quelt_fuzz::image
