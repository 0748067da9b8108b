#pragma once

// The colour configuration of the process: one OpenColorIO configuration for
// every scene and image, chosen by name, and the colour spaces it offers to
// the colour-space menus of the node library.
//
// Three names are always offered first: "linear" (the working space the
// film holds its images in), "sRGB" and "Rec709". When no configuration can be
// found or loaded these three are all there is: the built-in colour spaces.
//
// Loading and listing may run on different threads at once: the list is
// guarded by its own lock, taken before the configuration's.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

namespace tq::quelt_sdk {

class TQ_API ColorConfig {
public:
    ColorConfig() = delete;

    // Makes the configuration the name asks for the one in use, or, when none
    // of the places searched holds a usable one, the built-in colour spaces;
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
};

} // namespace tq::quelt_sdk
