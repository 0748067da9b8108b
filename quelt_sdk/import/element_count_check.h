#pragma once

// Assimp's PLY and OFF readers size their arrays by the counts a file
// declares before reading a single element: 150 bytes that declare a billion
// vertices grow the process past 11 GB. Every element takes at least one
// byte of the file, so a file that declares more elements than it has bytes
// cannot be whole and is refused before Assimp sees it.
//
// The PLY reader also looks for the header's "end_header" line until it finds
// one: in a file without it, it seeks and reads at the file's end forever. A
// PLY header that does not end is refused too. Nor does it stop where the
// file ends right after "end_header", without a line end, and a header line
// of more than ten characters came before: Assimp's line reader then leaves
// the end of that earlier line behind the last one's letters, so that
// "end_header" is never seen whole.

#include <cstdint>
#include <string>

namespace tq::quelt_sdk {

struct DeclaredElements {
    bool checked = false;        // a PLY or OFF header was found
    std::uint64_t elements = 0;  // their sum, saturated
    std::uint64_t bytes = 0;     // the file's size
    bool headerEnds = true;      // false for a PLY header without its "end_header" line
    bool endLineEnds = true;     // false when that line ends the file without a line end
    bool fits() const noexcept { return !checked || elements <= bytes; }
};

// Reads the header of the file at path when it is a PLY file (by its first
// three letters, "ply" in any case) or an OFF file (by its ".off" extension or its "OFF" keyword).
DeclaredElements declaredElements(std::string const& path);

} // namespace tq::quelt_sdk
