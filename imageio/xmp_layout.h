#pragma once

// How deeply the XMP packets of a PNG, JPEG, TIFF or PSD file nest their
// elements, looked at before the image library opens the file: its XMP
// reader walks the elements by recursing once a level, so a packet nested
// deeply enough overflows the stack of whichever thread opens the file.
// Such files are refused with the reason.

#include <string>

namespace tq::imageio {

// The deepest element nesting let through. Sound packets nest about a dozen
// levels; the library's walk spends some 290 bytes of stack a level, so this
// many take under 80 KiB, far below the 512 KiB stack of the smallest thread
// that may read a texture (it overflows 8 MiB at about 29,000 levels).
inline constexpr int kXmpNestingLimit = 256;

// Why the file is not handed to the image library for the XMP packet it holds; empty when it may be.
std::string xmpRefusal(std::string const& path);

} // namespace tq::imageio
