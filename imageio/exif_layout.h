#pragma once

// The Exif metadata of JPEG, PNG, PSD and WebP files, looked at before the
// image library opens the file. Its Exif reader follows the directories an
// Exif block points to (the Exif, GPS and interoperability directories) by
// recursing once a directory; a camera maker's note it reads as a directory
// of its own, with a fresh record of the directories seen, so a note that
// leads back to the directory naming it recurses for ever, and a long
// chain of directories overflows the stack of the thread that opens the
// file (a 445-byte JPEG ended the process). The JPEG and WebP readers also
// skip a block's first 6 bytes without asking whether it holds them, so a
// shorter one is handed on as a length wrapped below zero. Such files are
// refused with the reason.

#include <string>
#include <string_view>

namespace tq::imageio {

// The deepest chain of directories let through. Sound blocks nest three
// (the first directory, the Exif directory, its interoperability or maker
// note directory); the library's walk spends some 200 bytes of stack a
// level, so this many take about 50 KiB, far below the 512 KiB stack of
// the smallest thread that may read a texture.
inline constexpr int kExifNestingLimit = 256;

// Why the library's Exif reader is not given `block` (the bytes it would be
// handed, past any "Exif" mark the reader itself skips): empty when it may
// be. `format` names the file's format in the text.
std::string exifBlockProblem(std::string_view block, char const* format);

// Why the file is not handed to the image library for the Exif blocks it
// holds; empty when it may be.
std::string exifRefusal(std::string const& path);

} // namespace tq::imageio
