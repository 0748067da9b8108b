// Output image files of the film, written through the image library.

#include "engine/film/qsi.h"

#include "core/io/image_io.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/system/tq_time.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/colortransform.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tq::quelt::qsi {

namespace {

using imageio::PixelType;

String oiioError(std::string const& text)
{
    return text.empty() ? String("<unspecified>") : String(text.c_str());
}

// The format's depth for a requested one, and the warning when it changes.
struct Format {
    unsigned long long bits;
    char const* compressionName = nullptr;
    char const* compression = nullptr;
};

Format chooseFormat(String const& ext, unsigned long long bits)
{
    auto forced = [&](unsigned long long to) {
        logWarning("Forcing %s output from %llu to %llu bit.", ext.buf(), bits, to);
        return to;
    };
    auto eightOrSixteen = [&] { return bits == 8 || bits == 16 ? bits : forced(16); };
    auto fixed = [&](unsigned long long to) { return bits == to ? bits : forced(to); };
    if (ext == "PNG")
        return {eightOrSixteen()};
    if (ext == "JPG" || ext == "BMP")
        return {fixed(8)};
    if (ext == "TGA")
        return {eightOrSixteen(), "Compression", "rle"};
    if (ext == "TIF")
        return {bits, "compression", "lzw"};
    if (ext == "IFF" || ext == "DPX")
        return {bits};
    if (ext == "EXR")
        return {bits == 16 || bits == 32 ? bits : forced(16), "compression", "zip"};
    if (ext == "HDR")
        return {fixed(32)};
    logWarning("Attempting to write unknown output format %s at %llu bit.", ext.buf(), bits);
    return {bits};
}

bool isSrgbType(String const& ext)
{
    static StringVector const s_srgbTypes = [] {
        StringVector v;
        v.push_back(String("PNG"));
        v.push_back(String("JPG"));
        v.push_back(String("BMP"));
        v.push_back(String("TGA"));
        return v;
    }();
    return s_srgbTypes.contains(ext, false);
}

} // namespace

bool Qsi::saveImage(quelt_sdk::Node pass, String path, unsigned long long bits, String colorSpace,
                    Vector2d<float3, true> const* rgb)
{
    if (path.isEmpty()) {
        logError("Cannot write image, output path is empty.");
        return false;
    }
    Vector2d<float3, true> const& source = rgb != nullptr ? *rgb : image1x1;
    if (source.width == 0 || source.height == 0 || source.data == nullptr) {
        logError("Cannot write image, Rgb buffer is not valid.");
        return false;
    }
    bool const beauty = pass.isTypeOf(String("beautyPass"));
    String const dir = Path::dir(path, true);
    String const file = Path::file(path, false, true);
    String const ext = Path::ext(path, false).toUpper(true);
    if (dir.isEmpty()) {
        logError("Cannot write image, output dir is empty.");
        return false;
    }
    if (file.isEmpty()) {
        logError("Cannot write image, output file is empty.");
        return false;
    }
    if (ext.isEmpty()) {
        logError("Cannot write image, output ext is empty.");
        return false;
    }
    Format const format = chooseFormat(ext, bits);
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
    spec.channels = depth == 8 || embedAlpha ? 4 : 3;
    spec.format = depth == 8 ? PixelType::UInt8 : depth == 16 ? PixelType::UInt16 : PixelType::Float;
    std::vector<imageio::Attribute> attributes;
    attributes.push_back({"Software", "Quelt"});
    attributes.push_back({"DocumentName", file.buf()});
    attributes.push_back({"DateTime", sys::Time::strftime("%FT%T%z").buf()});
    if (format.compressionName != nullptr)
        attributes.push_back({format.compressionName, format.compression});

    if (colorSpace.compareNoCase(String("auto")) == 0)
        colorSpace = String();
    if (colorSpace.isEmpty())
        colorSpace = quelt_sdk::ColorConfig::parseColorSpace(file, false);
    if (colorSpace.isEmpty())
        colorSpace = isSrgbType(ext) ? String("sRGB") : String("linear");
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
        auto coverage = [&](std::uint32_t x, std::uint32_t y) {
            unsigned int const n = counted ? sampleCounts(x, y) : 0;
            float const m = n != 0 ? alpha(x, y) / float(n) : 0.0f;
            return std::max(std::min(1.0f - m, 1.0f), 0.0f);
        };
        for (std::uint32_t y = 0; y < size.y; ++y) {
            for (std::uint32_t x = 0; x < size.x; ++x) {
                float const a = coverage(x, y);
                float3 const c = source(x, y);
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
        if (!rgbF.create(size)) {
            logError("Cannot allocate the image to write %s.", path.buf());
            return false;
        }
        if (!quelt_sdk::colorConfigTransformRgb(source, rgbF, colorSpace)) {
            logError("Failed to transform buffer for writing.");
            return false;
        }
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
        pixels.data = embedAlpha ? static_cast<void*>(rgbaF.data) : static_cast<void*>(rgbF.data);
        pixels.type = PixelType::Float;
    }
    imageio::ImageIo* const io = imageio::imageIo();
    std::string error;
    imageio::WriteStep const step =
        io != nullptr ? io->write(path.buf(), spec, attributes, pixels, error) : imageio::WriteStep::Create;
    switch (step) {
    case imageio::WriteStep::Done:
        break;
    case imageio::WriteStep::Create:
        logError("OIIO failed to create output file: %s", path.buf());
        return false;
    case imageio::WriteStep::Open:
        logError("OIIO failed to open output file: %s", oiioError(error).buf());
        return false;
    case imageio::WriteStep::Write:
        logError("OIIO failed to write output file: %s", oiioError(error).buf());
        return false;
    case imageio::WriteStep::Close:
        logError("OIIO failed to close output file: %s", oiioError(error).buf());
        return false;
    }
    // The empty message makes the log forget its previous one, so a repeated
    // write is reported again.
    logInfo("%s", "");
    logInfo("Saved %s: %s [%llu-bit %s, %s, %llu x %llu]", ext.buf(), path.buf(), depth, ext.buf(), colorSpace.buf(),
            static_cast<unsigned long long>(size.x), static_cast<unsigned long long>(size.y));
    return true;
}

} // namespace tq::quelt::qsi
