#pragma once

// The colour configuration of the process: one OpenColorIO configuration for
// every scene and image, chosen by name, and the colour spaces it offers to
// the colour-space menus of the node library.
//
// Three names are always offered first: "linear" (the working space the
// film holds its images in), "sRGB" and "Rec709". The "ocio://" names stand
// for OpenColorIO's ACES 1.3 CG and studio configurations (the v1.0.0 ones);
// when no configuration can be found or loaded the studio one is used. Both
// still resolve the colour spaces of the earlier built-in configuration
// (ACES2065-1, ACEScg, ACEScct, "Linear Rec.709 (sRGB)", "sRGB", "Rec709",
// "CIE-XYZ-D65", "Non-Colour Data"), which stored scenes name.
//
// Loading and listing may run on different threads at once: the list is
// guarded by its own lock, taken before the configuration's.

#include "core/tq_export.h"
#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/image.h"

namespace tq::quelt_sdk {

class TQ_API ColorConfig {
public:
    ColorConfig() = delete;

    // Makes the configuration the name asks for the one in use, or, when none
    // of the places searched holds a usable one, the built-in studio one;
    // the name is an "ocio://" configuration name, a file path or the name of
    // an environment variable, searched before the user directory's
    // "ocio.txt" and the OCIO variable. Returns one line saying which
    // configuration is now in use, or why none of the asked-for ones is.
    static String loadOcioConfig(String name);

    // "linear", "sRGB", "Rec709", then the configuration's own colour spaces
    // in its order, none repeated (ignoring case) and without one named
    // exactly "default", "rgb" or "RGB". A copy: the caller may change it.
    static StringVector colorSpaces();

    // The colour space a file path names (an empty text when nothing names
    // one and `withDefault` is false; with it, "sRGB" for png, jpg, tga and
    // bmp files and "linear" for the others).
    static String parseColorSpace(String path, bool withDefault);

    // The catalogue's own spelling of a name given in any ASCII case with
    // white space around it; empty when nothing listed matches. With a
    // built-in configuration the earlier built-in colour spaces it resolves
    // without listing them are found too, in their own spelling.
    static String findColorSpace(String name);

    // One colour from the first named space into the second; alpha is kept.
    // Between "linear" and "sRGB" or "Rec709" the built-in curves are used;
    // a pair the configuration cannot resolve leaves the colour unchanged.
    static math::RgbaT<double> transform(math::RgbaT<double> color, String from, String to);
    static math::RgbaT<double> colorSpaceToLinear(math::RgbaT<double> color, String colorSpace);
    static math::RgbaT<double> linearToColorSpace(math::RgbaT<double> color, String colorSpace);

    // The image's 8-bit pixels converted in place (an empty name means
    // "sRGB"). False for an invalid image and, with a logged cause, when the
    // conversion does not exist or fails.
    static bool transform(Image image, String from, String to);
    static bool colorSpaceToLinear(Image image, String colorSpace);
    static bool linearToColorSpace(Image image, String colorSpace);
};

} // namespace tq::quelt_sdk
