// Conversions of colours and whole images between named colour spaces.
// Images are wrapped where they lie; nothing is copied.

#include "quelt_sdk/colour/colortransform.h"
#include "quelt_sdk/colour/color_processor.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/colorconfig_state.h"

#include "core/io/image_curves.h"
#include "core/system/tq_logging.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace tq::quelt_sdk {

namespace {

using imageio::PixelType;
using imageio::Pixels;

bool same(String const& a, char const* b)
{
    return a.compareNoCase(String(b)) == 0;
}

// A processor of the process's configuration, made under its lock; null
// when there is none for the pair or no image library.
imageio::ProcessorHandle processorFor(imageio::ImageIo*& io, String const& from, String const& to)
{
    initOcio();
    std::lock_guard<std::mutex> configLock(impl::s_colorConfigMutex);
    io = impl::configuredImageIo();
    return io != nullptr ? io->processor(imageio::Config::Process, from.buf(), to.buf()) : nullptr;
}

// Float images of three or more channels between "linear" and "sRGB" or
// "Rec709" convert here, with the curves the image module's built-in
// processors apply, and from a space into itself (any ASCII case) they are
// copied, as the image library copies them: the images a render shows then
// need nothing of the image library, which binds on its own thread
// meanwhile. False when the pair or the layout is not one of those.
bool convertWithBuiltinCurve(Pixels const& target, Pixels const& source, String const& from, String const& to)
{
    bool const same = from.compareNoCase(to) == 0;
    imageio::BuiltinCurve const curve = imageio::builtinCurve(from.buf(), to.buf());
    if ((curve == imageio::BuiltinCurve::None && !same) || target.type != PixelType::Float ||
        source.type != PixelType::Float ||
        target.channels != source.channels || target.channels < 3 || target.width != source.width ||
        target.height != source.height || target.width < 1 || target.height < 1)
        return false;
    std::size_t const rowValues = std::size_t(target.width) * std::size_t(target.channels);
    if (target.data != source.data)
        std::memcpy(target.data, source.data, rowValues * std::size_t(target.height) * sizeof(float));
    if (!same)
        imageio::applyBuiltinCurve(curve, static_cast<float*>(target.data), target.width, target.height,
                                   target.channels, sizeof(float), std::ptrdiff_t(target.channels * sizeof(float)),
                                   std::ptrdiff_t(rowValues * sizeof(float)));
    return true;
}

// Converts `source` into `target` (which may be the same memory) with the
// processor for the pair; logs why when there is none or it fails.
bool convert(Pixels const& target, Pixels const& source, String const& from, String const& to)
{
    if (convertWithBuiltinCurve(target, source, from, to))
        return true;
    imageio::ImageIo* io = nullptr;
    imageio::ProcessorHandle const processor = processorFor(io, from, to);
    if (!processor) {
        logError("Cannot convert from '%s' to '%s'.", from.buf(), to.buf());
        return false;
    }
    std::string error;
    bool const ok = io->convert(*processor, target, source, error);
    if (!error.empty())
        logError("Conversion from '%s' to '%s' failed: %s", from.buf(), to.buf(), error.c_str());
    return ok;
}

// The wrappers count in int: larger sides are refused before wrapping.
bool fits(std::uint32_t width, std::uint32_t height)
{
    return width <= 0x7fffffffu && height <= 0x7fffffffu;
}

Pixels pixelsOf(void const* data, std::uint32_t width, std::uint32_t height, int channels, PixelType type)
{
    return Pixels{const_cast<void*>(data), int(width), int(height), channels, type};
}

bool transformRgba8(Image image, String from, String to)
{
    if (!image.isValid())
        return false;
    if (from.isEmpty())
        from = String("sRGB");
    if (to.isEmpty())
        to = String("sRGB");
    if (from == to)
        return true;
    if (image.width() > 0x7fffffffULL || image.height() > 0x7fffffffULL)
        return false;
    Pixels const pixels = pixelsOf(image.rgba8(), std::uint32_t(image.width()), std::uint32_t(image.height()), 4,
                                   PixelType::UInt8);
    return convert(pixels, pixels, from, to);
}

} // namespace

math::RgbaT<double> ColorConfig::transform(math::RgbaT<double> color, String from, String to)
{
    if (from.compareNoCase(to) == 0)
        return color;
    float (*curve)(float) noexcept = nullptr;
    if (same(to, "linear")) {
        if (same(from, "srgb"))
            curve = impl::srgbToLinear;
        else if (same(from, "rec709"))
            curve = impl::rec709ToLinear;
    } else if (same(from, "linear")) {
        if (same(to, "srgb"))
            curve = impl::linearToSrgb;
        else if (same(to, "rec709"))
            curve = impl::linearToRec709;
    }
    if (curve != nullptr) {
        for (int i = 0; i < 3; ++i)
            color[i] = double(curve(float(color[i])));
        return color;
    }
    imageio::ImageIo* io = nullptr;
    imageio::ProcessorHandle const processor = processorFor(io, from, to);
    if (!processor)
        return color;
    float rgb[3] = {float(color[0]), float(color[1]), float(color[2])};
    processor->apply(rgb);
    for (int i = 0; i < 3; ++i)
        color[i] = double(rgb[i]);
    return color;
}

math::RgbaT<double> ColorConfig::colorSpaceToLinear(math::RgbaT<double> color, String colorSpace)
{
    return transform(color, colorSpace, String("linear"));
}

math::RgbaT<double> ColorConfig::linearToColorSpace(math::RgbaT<double> color, String colorSpace)
{
    return transform(color, String("linear"), colorSpace);
}

bool ColorConfig::transform(Image image, String from, String to)
{
    return transformRgba8(image, from, to);
}

bool ColorConfig::colorSpaceToLinear(Image image, String colorSpace)
{
    return transformRgba8(image, colorSpace, String("linear"));
}

bool ColorConfig::linearToColorSpace(Image image, String colorSpace)
{
    return transformRgba8(image, String("linear"), colorSpace);
}

bool colorConfigGenerateRgba8(quelt::Vector2d<quelt::float3, true> const& source,
                              quelt::Vector2d<quelt::Rgba8, true>& target, String colorSpace)
{
    if (target.data == nullptr && !target.create(quelt::uint2{source.width, source.height}))
        return false;
    if (source.width == 0 || source.height == 0 || target.width == 0 || source.height != target.height ||
        source.width != target.width || target.height == 0 || source.data == nullptr || !fits(source.width, source.height))
        return false;
    if (colorSpace.isEmpty())
        colorSpace = String("sRGB");
    bool const ok = convert(pixelsOf(target.data, target.width, target.height, 4, PixelType::UInt8),
                            pixelsOf(source.data, source.width, source.height, 3, PixelType::Float), String("linear"),
                            colorSpace);
    std::size_t const count = std::size_t(target.width) * target.height;
    for (std::size_t i = 0; i < count; ++i)
        target.data[i].a = 255;
    return ok;
}

bool colorConfigTransformRgb(quelt::Vector2d<quelt::float3, true> const& source,
                             quelt::Vector2d<quelt::float3, true>& target, String colorSpace)
{
    if (source.width == 0 || source.height == 0 || target.width == 0 || source.height != target.height ||
        source.width != target.width || target.height == 0 || source.data == nullptr || target.data == nullptr ||
        !fits(source.width, source.height))
        return false;
    if (colorSpace.isEmpty())
        colorSpace = String("sRGB");
    return convert(pixelsOf(target.data, target.width, target.height, 3, PixelType::Float),
                   pixelsOf(source.data, source.width, source.height, 3, PixelType::Float), String("linear"),
                   colorSpace);
}

bool colorConfigTransformRgb(quelt::Vector2d<quelt::float4, true>& image, String colorSpace)
{
    if (image.width == 0 || image.height == 0 || image.data == nullptr || !fits(image.width, image.height))
        return false;
    if (colorSpace.isEmpty())
        colorSpace = String("sRGB");
    Pixels const pixels = pixelsOf(image.data, image.width, image.height, 4, PixelType::Float);
    return convert(pixels, pixels, String("linear"), colorSpace);
}

} // namespace tq::quelt_sdk
