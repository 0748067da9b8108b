#pragma once

// The steps both films' image-file writers share: the checks of the path and
// the source, the format's depth for the extension, the metadata, the
// colour space a file is written in and the write itself with its messages.

#include "core/containers/quelt_arrays.h"
#include "core/io/image_io.h"
#include "core/text/tq_string.h"

#include <vector>

namespace tq::quelt::imagewrite {

struct Target {
    String dir;
    String file; // with its extension
    String ext;  // upper case, in the short spelling ("JPG" for ".jpeg")
};

// Checks the path and the source in the writers' order, logging the first
// failure.
bool checkTarget(String const& path, Vector2d<float3, true> const& source, Target& out);

// The depth a format is written at for a requested one (warning when it
// changes), and its compression attribute.
struct Format {
    unsigned long long bits;
    char const* compressionName = nullptr;
    char const* compression = nullptr;
};
Format chooseFormat(String const& ext, unsigned long long bits);

// Formats whose files are display-referred by custom: PNG, JPG, BMP, TGA.
bool isSrgbType(String const& ext);

// "Software", "DocumentName", "DateTime" and the compression, if any.
std::vector<imageio::Attribute> attributes(Target const& target, Format const& format);

// The requested colour space, else ("auto" or empty) the one the file name
// names, else "sRGB" or "linear" as `srgbDefault` says.
String resolveColorSpace(String colorSpace, Target const& target, bool srgbDefault);

// `source` in `colorSpace` into `out`, allocated here; false (logged) when
// it cannot be had or the conversion fails.
bool convert(Vector2d<float3, true> const& source, Vector2d<float3, true>& out, String const& colorSpace,
             String const& path);

// Writes `pixels` with the spec and attributes and logs the outcome: the
// failed step, or the line naming the file, depth, colour space and size.
bool write(String const& path, Target const& target, imageio::FileSpec const& spec,
           std::vector<imageio::Attribute> const& attributes, imageio::Pixels const& pixels,
           unsigned long long depth, String const& colorSpace);

} // namespace tq::quelt::imagewrite
