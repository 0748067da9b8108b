// Output image files of the film, written through OpenImageIO.

#include "engine/film/qsi.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/system/tq_time.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/colortransform.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <memory>

namespace tq::quelt::qsi {

namespace {

using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

String getOiioError(std::unique_ptr<ImageOutput> const& out)
{
    if (!out)
        return String("OIIO returned a null pointer.");
    std::string const text = out->geterror(true);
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

    TypeDesc const pixelType = depth == 8 ? TypeDesc::UINT8 : depth == 16 ? TypeDesc::UINT16 : TypeDesc::FLOAT;
    ImageSpec spec(int(source.width), int(source.height), depth == 8 || embedAlpha ? 4 : 3, pixelType);
    spec.attribute("Software", "Quelt");
    spec.attribute("DocumentName", file.buf());
    spec.attribute("DateTime", sys::Time::strftime("%FT%T%z").buf());
    if (format.compressionName != nullptr)
        spec.attribute(format.compressionName, format.compression);

    if (colorSpace.compareNoCase(String("auto")) == 0)
        colorSpace = String();
    if (colorSpace.isEmpty())
        colorSpace = quelt_sdk::ColorConfig::parseColorSpace(file, false);
    if (colorSpace.isEmpty())
        colorSpace = isSrgbType(ext) ? String("sRGB") : String("linear");
    spec.attribute("oiio:ColorSpace", colorSpace.buf());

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

    std::unique_ptr<ImageOutput> out = ImageOutput::create(path.buf());
    if (!out) {
        logError("OIIO failed to create output file: %s", path.buf());
        return false;
    }
    if (!out->open(path.buf(), spec, ImageOutput::Create)) {
        logError("OIIO failed to open output file: %s", getOiioError(out).buf());
        return false;
    }
    bool const written = depth == 8 ? out->write_image(TypeDesc::UINT8, rgba8.data)
                         : embedAlpha ? out->write_image(TypeDesc::FLOAT, rgbaF.data)
                                      : out->write_image(TypeDesc::FLOAT, rgbF.data);
    if (!written) {
        logError("OIIO failed to write output file: %s", getOiioError(out).buf());
        return false;
    }
    if (!out->close()) {
        logError("OIIO failed to close output file: %s", getOiioError(out).buf());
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
