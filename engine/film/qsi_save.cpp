// Output image files of the film, written through the image library.

#include "engine/film/qsi.h"

#include "engine/film/image_write_steps.h"

#include "core/io/image_io.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/colour/colortransform.h"

#include <algorithm>
#include <vector>

namespace tq::quelt::qsi {

using imageio::PixelType;

// Validates the target, settles format and colour space, builds a converted float image, reduces
// it to 8 bits if needed and only then calls the writer. Failures up to that point return false
// without reaching it. A null rgb means the film's own image1x1.
bool Qsi::saveImage(quelt_sdk::Node pass, String path, unsigned long long bits, String colorSpace,
                    Vector2d<float3, true> const* rgb)
{
    Vector2d<float3, true> const& source = rgb != nullptr ? *rgb : image1x1;
    imagewrite::Target target;
    if (!imagewrite::checkTarget(path, source, target))
        return false;
    bool const beauty = pass.isTypeOf(String("beautyPass"));
    imagewrite::Format const format = imagewrite::chooseFormat(target.ext, bits);
    // From here on the depth is the one chosen for the file type, which need not equal the
    // requested bits.
    unsigned long long const depth = format.bits;

    bool embedAlpha = beauty && alphaMode.compareNoCase(String("embedded")) == 0 && alpha.data != nullptr;
    // The alpha sums are read at the source's pixel coordinates.
    if (embedAlpha && (alpha.width != source.width || alpha.height != source.height)) {
        logWarning("Writing %s without alpha: the image is %u x %u, the film %u x %u.", path.buf(), source.width,
                   source.height, alpha.width, alpha.height);
        embedAlpha = false;
    }

    imageio::FileSpec spec;
    spec.width = int(source.width);
    spec.height = int(source.height);
    // 8-bit files take four channels even without embedded alpha, because their pixels are Rgba8.
    // Deeper ones have three, or four with alpha.
    spec.channels = depth == 8 || embedAlpha ? 4 : 3;
    spec.format = depth == 8 ? PixelType::UInt8 : depth == 16 ? PixelType::UInt16 : PixelType::Float;
    std::vector<imageio::Attribute> attributes = imagewrite::attributes(target, format);
    // Resolved before both the attribute and the conversions, so that the file's label and its
    // pixels refer to the same colour space.
    colorSpace = imagewrite::resolveColorSpace(colorSpace, target, imagewrite::isSrgbType(target.ext));
    attributes.push_back({"oiio:ColorSpace", colorSpace.buf()});

    uint2 const size{source.width, source.height};
    Vector2d<float3, true> rgbF;
    Vector2d<float4, true> rgbaF;
    Vector2d<Rgba8, true> rgba8;
    if (embedAlpha) {
        if (!rgbaF.create(size)) {
            logError("Cannot allocate the image to write %s.", path.buf());
            return false;
        }
        bool const counted = sampleCounts.width == size.x && sampleCounts.height == size.y &&
                             sampleCounts.data != nullptr;
        // The alpha sums count against coverage: a sum of 3 over 4 samples gives 1 - 0.75 = 0.25.
        // Pixels without samples or without matching counts are fully covered.
        auto coverage = [&](std::uint32_t x, std::uint32_t y) {
            unsigned int const n = counted ? sampleCounts(x, y) : 0;
            float const m = n != 0 ? alpha(x, y) / float(n) : 0.0f;
            return std::max(std::min(1.0f - m, 1.0f), 0.0f);
        };
        for (std::uint32_t y = 0; y < size.y; ++y) {
            for (std::uint32_t x = 0; x < size.x; ++x) {
                float const a = coverage(x, y);
                float3 const c = source(x, y);
                // Colour is multiplied by coverage before the colour transform, so 0.8 at coverage
                // 0.25 enters it as 0.2.
                rgbaF(x, y) = float4{c.x * a, c.y * a, c.z * a, a};
            }
        }
        if (!quelt_sdk::colorConfigTransformRgb(rgbaF, colorSpace)) {
            logError("Failed to transform buffer for writing.");
            return false;
        }
        // The written alpha is the coverage whatever the conversion did to it.
        for (std::uint32_t y = 0; y < size.y; ++y)
            for (std::uint32_t x = 0; x < size.x; ++x)
                rgbaF(x, y).w = coverage(x, y);
    } else {
        if (!imagewrite::convert(source, rgbF, colorSpace, path))
            return false;
    }
    if (depth == 8) {
        if (!rgba8.create(size)) {
            logError("Cannot allocate the image to write %s.", path.buf());
            return false;
        }
        if (embedAlpha)
            convertOnPool(rgba8, rgbaF, size);
        else
            convertOnPool(rgba8, rgbF, size);
    }

    imageio::Pixels pixels;
    pixels.width = int(size.x);
    pixels.height = int(size.y);
    pixels.channels = spec.channels;
    if (depth == 8) {
        pixels.data = rgba8.data;
        pixels.type = PixelType::UInt8;
    } else {
        // pixels.type describes the memory and spec.format the file. For 16 bits they differ: the
        // buffer handed over is still float.
        pixels.data = embedAlpha ? static_cast<void*>(rgbaF.data) : static_cast<void*>(rgbF.data);
        pixels.type = PixelType::Float;
    }
    return imagewrite::write(path, target, spec, attributes, pixels, depth, colorSpace);
}

} // namespace tq::quelt::qsi
