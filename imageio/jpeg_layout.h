#pragma once

// What the colour profile stored in a JPEG file's APP2 segments says before
// the image library in use opens the file: the library's JPEG reader joins
// those segments into one profile and then reads the profile's tag table
// trusting offsets and lengths it never checks against the profile, so a
// profile that sends those reads past its end is refused.

#include <string>

namespace tq::imageio {

// Why a file read as a JPEG is not handed to the image library; empty when
// it may be. Any file that starts with the JPEG mark (FF D8) is looked at,
// as the library falls back to its JPEG reader for such a file whatever its
// name; any other file, and one whose markers the library's reader would
// stop at before it reaches the image, gives the empty text.
std::string jpegIccRefusal(std::string const& path);

} // namespace tq::imageio
