#pragma once

// Whether a Softimage PIC file's pixels can be handed to the image library
// in use: its reader decodes their run lengths into a row without checking
// them against the row, and uses the file it closed when it gives up on
// one.

#include <string>

namespace tq::imageio {

// Why a file that starts as a Softimage PIC file does (0x5380F634,
// big-endian) is not handed to the library, which tries its reader on such
// a file whatever the file's name: decoded as that reader decodes it, its
// channel packets would write past the row they are read into, or the
// reader would give up on a row, which ends the process. Empty for any
// other file, and for one the reader refuses as it opens it.
std::string softimageRefusal(std::string const& path);

} // namespace tq::imageio
