#pragma once

// Image files written by the image library through a staged file
// (core/io/tq_staged_file.h): the library's writer sends its bytes through a
// proxy that checks every write, so a full disk fails the write even where
// a format's writer does not look at its own results, and the finished file
// takes the target's place only when every step succeeded. A writer that
// cannot take a proxy soundly (TIFF's) opens the hidden file itself,
// through the descriptor already open.

#include "core/io/image_io.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <string>

namespace tq::imageio {

// Writes `pixels` of `type` with `header` to a file of `path`'s format.
// Done, or the step that failed with its reason in `error`.
WriteStep writeStaged(std::string const& path, OIIO::ImageSpec const& header, OIIO::TypeDesc type,
                      void const* pixels, std::string& error);

// Writes the buffer as it is to a file of `path`'s format; false with the
// reason.
bool writeBufferStaged(std::string const& path, OIIO::ImageBuf& buffer, std::string& error);

} // namespace tq::imageio
