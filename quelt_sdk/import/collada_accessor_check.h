#pragma once

// Assimp's Collada reader keeps as many values of a float_array, Name_array
// or IDREF_array as its count attribute says, whatever the array holds, and
// reads an accessor's values from it without looking at how many it kept:
// an accessor over an array of count 0 reads through a null pointer, and
// one that reaches past a smaller count reads memory the array does not
// own. The check streams the file before Assimp sees it and refuses an
// accessor that reaches past the count of its array.

#include <cstdint>
#include <string>

namespace tq::quelt_sdk {

struct ColladaOverreach {
    bool found = false;
    std::string array;        // the array's id
    std::uint64_t count = 0;  // its count attribute, as Assimp reads it
    std::uint64_t reach = 0;  // how many of its values the accessor needs, saturated
    // A primitive element Assimp cannot read safely, as a clause; empty for
    // none. Assimp aborts the process (an assertion) when a <triangles>,
    // <polylist> or <polygons> element holds other than the primitives its
    // count states in <p> lists, and sizes its lists by the count before it
    // reads them, so a count past what the file can hold is refused too; it
    // reads a <p> list until a character stops it, adding indices; and it
    // reads indices before a list that no "VERTEX" input comes before.
    std::string primitive;
    // A skin's weights Assimp would size its lists for past what the file
    // can hold, as a clause; empty for none.
    std::string weights;
};

// The first accessor of the file at path that reaches past the count of the
// array it names, and its first primitive element and skin weights Assimp
// cannot read, when the file is Collada (by its ".dae" extension or a
// "<COLLADA" near its start, as Assimp takes it).
ColladaOverreach colladaOverreach(std::string const& path);

// The same as a clause after "Cannot import '<file>': "; empty when none.
std::string colladaAccessorProblem(std::string const& path);

} // namespace tq::quelt_sdk
