#pragma once

// Assimp's PLY reader sizes every list by the count in front of it before it
// reads one entry, and reads that count its own way: 32-bit digits that wrap
// without a word, a negative count of a signed type turned unsigned, a real
// one truncated. A face whose count is written "0777…7" asks for 15 GB from a
// file of 475 bytes. The walk reads the header and the body as that reader
// does, through the line buffer where a line short of values reads on into
// what longer lines before it left, and adds up the counts it would size
// lists by, so that a file whose lists claim more entries than it has bytes
// is refused before Assimp reads it.

#include <cstdint>
#include <string>

namespace tq::quelt_sdk {

struct PlyListCounts {
    std::uint64_t entries = 0; // the counts summed, saturated, up to the one that passes the limit
    // The file byte that count begins at: past the file's end when Assimp
    // reads a binary count there, and for a text count read from what an
    // earlier line left in Assimp's line buffer, where that line had it.
    std::uint64_t at = 0;
    // A face element with a list of texture coordinates and none of vertex
    // indices: Assimp reads the indices through a null pointer.
    bool texcoordsWithoutIndices = false;
    // The instances of every element, summed and saturated, as Assimp reads
    // their counts: from what a longer line before left in its line buffer
    // where an element's line ends at its name. It sizes its arrays by them
    // before reading an instance (an element it has no mesh use for, at 24
    // bytes an instance).
    std::uint64_t instances = 0;
    // Vertex elements the header declares: Assimp's reader sizes the mesh's
    // arrays by the first that gives positions and writes every later one's
    // vertices into them, past their end when it has more.
    std::uint32_t vertexElements = 0;
    // Elements with instances whose faces Assimp's reader writes (faces with
    // a list of vertex indices or texture coordinates, strips with any
    // list): it sizes the mesh's face array by the first and writes every
    // later one's faces into it, past its end when it has more.
    std::uint32_t faceElements = 0;
    // A face with six to eight texture coordinates, which Assimp's reader
    // puts at the corners its index list names, two a corner, and an index
    // list of fewer corners: it reads indices past that list's end.
    bool texcoordsPastIndices = false;
    // A text body that ends before the instances its header declares:
    // Assimp reads the rest from what its line buffer holds.
    bool bodyEndsEarly = false;
    // A header whose lines, as Assimp's reader cuts them, end before its
    // "end_header" (a line that starts at a CR takes everything up to the
    // next LF with it): that reader then looks for it for ever.
    bool headerRunsOut = false;
};

// Walks the PLY file at path, of the given size, as Assimp's reader does;
// stops as soon as the counts pass limit, or where Assimp would stop reading
// or fail by itself.
PlyListCounts plyListCounts(std::string const& path, std::uint64_t size, std::uint64_t limit);

} // namespace tq::quelt_sdk
