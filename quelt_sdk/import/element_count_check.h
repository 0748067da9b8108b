#pragma once

// Assimp's PLY and OFF readers size their arrays by the counts a file
// declares before reading a single element: 150 bytes that declare a billion
// vertices grow the process past 11 GB. Every element takes at least one
// byte of the file, so a file that declares more elements than it has bytes
// cannot be whole and is refused before Assimp sees it. A PLY header's
// counts are taken as Assimp reads them too: an element line that ends at a
// name it knows reads its count on from what a longer line before it left in
// the line buffer.
//
// The PLY reader also looks for the header's "end_header" line until it finds
// one: in a file without it, it seeks and reads at the file's end forever. A
// PLY header that does not end is refused too. Nor does it stop where the
// file ends right after "end_header", without a line end, and a header line
// of more than ten characters came before: Assimp's line reader then leaves
// the end of that earlier line behind the last one's letters, so that
// "end_header" is never seen whole.
//
// Past the header the reader sizes each list by the count in front of it,
// before reading one entry, and reads that count its own way: 32-bit digits
// that wrap without a word, a negative count of a signed type as unsigned, a
// real one truncated. A face count written as a hundred digits asked for
// 15 GB from a file of 475 bytes. An entry of a whole file takes at least
// one byte too, so the body is walked as Assimp walks it, and a file whose
// lists count more entries than it has bytes is refused. The walk follows
// the reader where a damaged file leads it, as it allocates there too: it
// reads a text file's last line again for every instance the file leaves
// out (one face line read for 20,000 faces of a 120 KB file held 1.5 GB),
// and a binary body on past the file's end into what its read cache holds.

#include <cstdint>
#include <string>

namespace tq::quelt_sdk {

struct DeclaredElements {
    bool checked = false;        // a PLY or OFF header was found
    std::uint64_t elements = 0;  // their sum, saturated
    std::uint64_t bytes = 0;     // the file's size
    bool headerEnds = true;      // false for a PLY header without its "end_header" line
    bool endLineEnds = true;     // false when that line ends the file without a line end
    // The counts of a PLY body's lists, as Assimp reads them, summed and
    // saturated; only up to the one that takes them past the file's size,
    // which begins at listPassAt.
    std::uint64_t listEntries = 0;
    std::uint64_t listPassAt = 0;
    bool texcoordsWithoutIndices = false; // see PlyListCounts
    std::uint32_t vertexElements = 0;     // see PlyListCounts
    std::uint32_t faceElements = 0;       // see PlyListCounts
    bool texcoordsPastIndices = false;    // see PlyListCounts
    bool bodyEndsEarly = false;           // see PlyListCounts
    bool headerRunsOut = false;           // see PlyListCounts
    bool fits() const noexcept { return !checked || elements <= bytes; }
    bool listsFit() const noexcept { return listEntries <= bytes; }
};

// Reads the header of the file at path when it is a PLY file (by its first
// three letters, "ply" in any case) or an OFF file (by its ".off" extension or its "OFF" keyword),
// and the lists of a PLY file whose header passes.
DeclaredElements declaredElements(std::string const& path);

} // namespace tq::quelt_sdk
