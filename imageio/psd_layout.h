#pragma once

// What a file that starts as a PSD image does ("8BPS") holds where the
// image library's PSD reader would handle it unsafely: the library falls
// back to that reader for such a file whatever its name, so the file is
// looked at before the library opens it.

#include <string>

namespace tq::imageio {

// Why a file read as a PSD image is not handed to the image library; empty
// when it may be: for any other file, for one the reader reads safely, and
// for one it refuses with an error of its own.
std::string psdRefusal(std::string const& path);

} // namespace tq::imageio
