#pragma once

// Whether the first icon of an ICO file, when it is stored as BMP data, can
// be handed to the image library in use: its ICO reader takes the icon's
// sides and palette from the file without checking them against the pixels
// it then unpacks.

#include <string>

namespace tq::imageio {

// Why a file read as the library's ICO reader reads one (reserved 0, type 1,
// at least one icon), whose first icon is stored as BMP data rather than as
// a PNG file, is not handed to the library: the reader would write past its
// buffer or read past the icon's palette on it. Empty for any other file,
// and for one the reader refuses or reads within its buffers. ICO has no
// mark the library looks for, and it tries the ICO reader on every file that
// the reader its name or mark chooses cannot open.
std::string icoDibRefusal(std::string const& path);

} // namespace tq::imageio
