// The legacy film's image files: the current writer's steps, without alpha,
// with its own default colour space and, at 8 bits, its own dithered image.

#include "engine/film/image_write_steps.h"
#include "engine/film/qsi_old.h"

#include "core/system/tq_logging.h"

namespace tq::quelt {

namespace {

// Display-referred depths: below this every format defaults to "sRGB".
constexpr unsigned long long kFloatDepth = 17;

} // namespace

bool QsiOld::writeImage(String path, unsigned long long bits, String colorSpace, Vector2d<float3, true> const* rgb)
{
    using imageio::PixelType;
    Vector2d<float3, true> const& source = rgb != nullptr ? *rgb : buffers.image1x1;
    imagewrite::Target target;
    if (!imagewrite::checkTarget(path, source, target))
        return false;
    imagewrite::Format const format = imagewrite::chooseFormat(target.ext, bits);
    unsigned long long const depth = format.bits;
    Vector2d<Rgba8, true>& rgba8 = buffers.imageRgba8;
    // The 8-bit pixels written are the film's own image, regenerated from the
    // source: it has to be of that image's size.
    if (depth == 8 && (source.width != rgba8.width || source.height != rgba8.height)) {
        logError("Cannot write image, Rgb buffer is not valid.");
        return false;
    }

    imageio::FileSpec spec;
    spec.width = int(source.width);
    spec.height = int(source.height);
    spec.channels = depth == 8 ? 4 : 3;
    spec.format = depth == 8 ? PixelType::UInt8 : depth == 16 ? PixelType::UInt16 : PixelType::Float;
    std::vector<imageio::Attribute> attributes = imagewrite::attributes(target, format);
    colorSpace =
        imagewrite::resolveColorSpace(colorSpace, target, depth < kFloatDepth || imagewrite::isSrgbType(target.ext));
    attributes.push_back({"oiio:ColorSpace", colorSpace.buf()});

    uint2 const size{source.width, source.height};
    Vector2d<float3, true> rgbF;
    if (!imagewrite::convert(source, rgbF, colorSpace, path))
        return false;
    if (depth == 8)
        generateOutputImageRgba8(colorSpace, &source, false);

    imageio::Pixels pixels;
    pixels.width = int(size.x);
    pixels.height = int(size.y);
    pixels.channels = spec.channels;
    pixels.data = depth == 8 ? static_cast<void*>(rgba8.data) : static_cast<void*>(rgbF.data);
    pixels.type = depth == 8 ? PixelType::UInt8 : PixelType::Float;
    return imagewrite::write(path, target, spec, attributes, pixels, depth, colorSpace);
}

} // namespace tq::quelt
