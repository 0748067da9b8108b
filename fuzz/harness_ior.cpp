// The complex-IOR node's loaders of optical data, over one text as the node
// runs them: the n and k table forms first, then the XML optical-material
// document. Whatever the text, a load that succeeds holds what it claims
// (tables with rows, a medium's paired samples, whole grids), one that fails
// says so, and the text loader never touches the grids.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/text/tq_string.h"
#include "nodes/spectral/ior_files.h"

#include <string>

namespace quelt_fuzz::ior {

namespace {

constexpr char kName[] = "ior";

bool gridHolds(GridCoefficients const& grid)
{
    if (!grid.valid)
        return grid.error.isEmpty() || grid.hasValues;
    return grid.numRows >= 2 && grid.points.size() == grid.numRows * grid.numColumns && grid.error.isEmpty();
}

bool untouchedGrids(ComplexIorData const& data)
{
    return !data.erc.valid && !data.irc.valid && !data.tc.valid && data.erc.points.empty() &&
           data.irc.points.empty() && data.tc.points.empty();
}

// Equal, or both not a number: a text may spell "nan".
bool same(double a, double b)
{
    return a == b || (a != a && b != b);
}

// A medium's samples: one index throughout, and k on the same wavelengths.
bool mediumHolds(ComplexIorData const& data)
{
    if (data.iorN.size() != data.iorK.size())
        return false;
    for (uint64_t i = 0; i < data.iorN.size(); ++i)
        if (!same(data.iorK[i][0], data.iorN[i][0]) || !same(data.iorN[i][1], data.iorN[0][1]))
            return false;
    return true;
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    // A text stops at its first NUL, as a file read into a text does.
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    tq::String const text(bytes.c_str());

    ComplexIorData record;
    bool const tables = loadComplexIorData(text, record);
    QUELT_FUZZ_CHECK(kName, tables == (!record.iorN.empty() || !record.iorK.empty()));
    QUELT_FUZZ_CHECK(kName, untouchedGrids(record));
    QUELT_FUZZ_CHECK(kName, record.ior == ComplexIorData::defaultIor);

    bool const document = loadIgmData(text, record);
    QUELT_FUZZ_CHECK(kName, gridHolds(record.erc) && gridHolds(record.irc) && gridHolds(record.tc));
    if (!record.iorN.empty() || !record.iorK.empty()) {
        QUELT_FUZZ_CHECK(kName, mediumHolds(record));
        QUELT_FUZZ_CHECK(kName, untouchedGrids(record));
    }
    if (document) {
        bool const medium = record.iorN.size() >= 5;
        bool const material = record.erc.valid && record.irc.valid && record.tc.valid;
        QUELT_FUZZ_CHECK(kName, medium != material);
    }
    return 0;
}

} // namespace quelt_fuzz::ior
