#pragma once

// What the header of a BMP, DDS, TGA, RLA, SGI, Cineon or ICO file says
// about its pixels where the image library in use reads them otherwise:
// layouts it would misread, never finish reading, read past its buffers or
// end the process on are refused, and a fourth byte per pixel that the
// file declares to be no alpha is left out of the image.

#include <cstdint>
#include <optional>
#include <string>

namespace tq::imageio {

struct StoredLayout {
    // Why the file is not handed to the image library; empty when it may be.
    std::string refusal;
    // When more than 0: only the first this many channels the library
    // presents hold the image; the one after them is padding it would take
    // for alpha.
    int imageChannels = 0;
};

// A file that starts as a BMP does ("BM"), looked at before the library
// opens it, which it does by that mark whatever the file's name; any other
// file gives the empty layout.
StoredLayout bmpLayout(std::string const& path);

// A file that starts as a DDS file does ("DDS "), looked at before the
// library opens it; any other file gives the empty layout.
StoredLayout ddsLayout(std::string const& path);

// A file the library has opened as TGA (a format without a mark of its
// own). The empty layout when its header cannot be read.
StoredLayout tgaLayout(std::string const& path);

// Any file read as the library's RLA reader reads one. RLA has no mark of
// its own, and the library tries that reader on every file that the reader
// its name or mark chooses cannot open; the empty layout for a file that
// reader would refuse or open.
StoredLayout rlaLayout(std::string const& path);

// Any file that starts as an SGI file does (0x01DA, big-endian), its header,
// run-length tables and runs looked at before the library opens it: the
// library falls back to its SGI reader for such a file whatever its name,
// and that reader writes and reads past its buffers on rows it never
// checks. The empty layout for any other file, and for one the reader
// refuses itself.
StoredLayout sgiLayout(std::string const& path);

// Any file that starts as a Cineon file does (0x802A5FD7 in either byte
// order), its header looked at before the library opens it: the library
// falls back to its Cineon reader for such a file whatever its name, and
// that reader fails an assertion, ending the process, on rows of a first
// channel of a depth it has no reading for. The empty layout for any other
// file, and for one the reader refuses itself.
StoredLayout cineonLayout(std::string const& path);

// Where the first icon of a file read as the library's ICO reader reads one
// (reserved 0, type 1, at least one icon) is stored, when the reader takes
// that icon for a PNG file; nothing for any other file. Like RLA, ICO has
// no mark the library looks for, and it tries the ICO reader on every file
// that the reader its name or mark chooses cannot open.
std::optional<std::uint64_t> icoFirstPngAt(std::string const& path);

} // namespace tq::imageio
