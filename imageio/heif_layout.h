#pragma once

// The Exif metadata of HEIF and AVIF files, looked at before the image
// library opens the file. Its HEIF reader hands every Exif item attached to
// the image it reads, past the item's first 10 bytes, to the same Exif
// reader the JPEG reader uses, whose walk of a long chain of directories,
// or of a maker note leading back to the directory naming it, overflows
// the stack of the thread opening the file (imageio/exif_layout.h). Such
// files are refused with the reason.

#include <string>

namespace tq::imageio {

// Why the file is not handed to the image library for the Exif items it
// holds; empty when it may be, and for a file that is no HEIF container or
// whose container is damaged (the library reports those itself).
std::string heifExifRefusal(std::string const& path);

} // namespace tq::imageio
