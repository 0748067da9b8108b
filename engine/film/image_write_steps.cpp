/*
 * Takes a display image and an output path through the steps of saving a file: checking and
 * splitting the path, choosing depth and compression, settling the colour space, converting the
 * pixels and writing them. checkTarget has to come first, since the Target it fills supplies the
 * extension and file name that later steps rely on. Results travel between steps as arguments and
 * return values, with no mutable state kept here. The steps that can fail log the reason
 * themselves and return false, so a caller only has to stop.
 */
#include "engine/film/image_write_steps.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/system/tq_time.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/colortransform.h"

#include <string>

namespace tq::quelt::imagewrite {

namespace {

// Keeps the log line readable when the library reports a failure without any text.
String oiioError(std::string const& text)
{
    return text.empty() ? String("<unspecified>") : String(text.c_str());
}

} // namespace

// Splits the path into `out` and rejects an empty path, an image without pixels, or a missing
// directory, name or extension. On false, `out` may already be partly filled. Only the extension
// is normalised; the path to be written keeps its spelling.
bool checkTarget(String const& path, Vector2d<float3, true> const& source, Target& out)
{
    if (path.isEmpty()) {
        logError("Cannot write image, output path is empty.");
        return false;
    }
    if (source.width == 0 || source.height == 0 || source.data == nullptr) {
        logError("Cannot write image, Rgb buffer is not valid.");
        return false;
    }
    out.dir = Path::dir(path, true);
    out.file = Path::file(path, false, true);
    // Upper case is needed because chooseFormat compares with upper-case literals: "jpeg" becomes
    // "JPEG" here and "JPG" below.
    out.ext = Path::ext(path, false).toUpper(true);
    // The longer spellings image files carry name the same formats.
    if (out.ext == "JPEG")
        out.ext = String("JPG");
    else if (out.ext == "TIFF")
        out.ext = String("TIF");
    if (out.dir.isEmpty()) {
        logError("Cannot write image, output dir is empty.");
        return false;
    }
    if (out.file.isEmpty()) {
        logError("Cannot write image, output file is empty.");
        return false;
    }
    if (out.ext.isEmpty()) {
        logError("Cannot write image, output ext is empty.");
        return false;
    }
    return true;
}

// Maps the requested depth to one the format is written with, warning whenever it changes. For
// example, PNG at 32 bits becomes 16, JPG at 16 becomes 8, and EXR at 8 becomes 16. TIF, IFF and
// DPX keep the requested depth as it is.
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
    // An unknown extension is not refused: it keeps its depth, gets no compression, and the
    // outcome is left to the writer.
    logWarning("Attempting to write unknown output format %s at %llu bit.", ext.buf(), bits);
    return {bits};
}

bool isSrgbType(String const& ext)
{
    // Built on the first call and only read afterwards; the language makes that initialisation
    // safe between threads.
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

std::vector<imageio::Attribute> attributes(Target const& target, Format const& format)
{
    std::vector<imageio::Attribute> list;
    list.push_back({"Software", "Quelt"});
    list.push_back({"DocumentName", target.file.buf()});
    list.push_back({"DateTime", sys::Time::strftime("%FT%T%z").buf()});
    // A null name marks a format for which chooseFormat set no compression, so no such attribute
    // is passed on.
    if (format.compressionName != nullptr)
        list.push_back({format.compressionName, format.compression});
    return list;
}

// The first source that names a space wins: the caller's choice, then the file name, then the
// default. "auto" is turned into an empty string so that it takes the same route as no choice at
// all.
String resolveColorSpace(String colorSpace, Target const& target, bool srgbDefault)
{
    if (colorSpace.compareNoCase(String("auto")) == 0)
        colorSpace = String();
    if (colorSpace.isEmpty())
        colorSpace = quelt_sdk::ColorConfig::parseColorSpace(target.file, false);
    if (colorSpace.isEmpty())
        colorSpace = srgbDefault ? String("sRGB") : String("linear");
    return colorSpace;
}

// Allocates `out` at the source's size and transforms into it, leaving the source unchanged. After
// a failed transform `out` stays allocated, but its contents are not meant for writing.
bool convert(Vector2d<float3, true> const& source, Vector2d<float3, true>& out, String const& colorSpace,
             String const& path)
{
    if (!out.create(uint2{source.width, source.height})) {
        logError("Cannot allocate the image to write %s.", path.buf());
        return false;
    }
    if (!quelt_sdk::colorConfigTransformRgb(source, out, colorSpace)) {
        logError("Failed to transform buffer for writing.");
        return false;
    }
    return true;
}

// Here `depth` and `colorSpace` serve only the closing log line; the file itself is described by
// `spec`, `attributes` and `pixels`.
bool write(String const& path, Target const& target, imageio::FileSpec const& spec,
           std::vector<imageio::Attribute> const& attributes, imageio::Pixels const& pixels,
           unsigned long long depth, String const& colorSpace)
{
    imageio::ImageIo* const io = imageio::imageIo();
    std::string error;
    // Having no image library at hand is reported as a failure to create the file. That message
    // prints the path, since `error` is still empty in this case.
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
    // The casts make the sizes match %llu, which a variadic call would not convert by itself.
    logInfo("Saved %s: %s [%llu-bit %s, %s, %llu x %llu]", target.ext.buf(), path.buf(), depth, target.ext.buf(),
            colorSpace.buf(), static_cast<unsigned long long>(spec.width),
            static_cast<unsigned long long>(spec.height));
    return true;
}

} // namespace tq::quelt::imagewrite
