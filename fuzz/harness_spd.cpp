// The spd node's reader of SPD texts, over one text as the node runs it on a
// file's or its data input's contents. Whatever the text, the reader says
// nothing, succeeds exactly when it kept a pair, keeps at most one pair per
// line, names a unit only when a header line gave one (a unit is one field,
// so it holds no blank), and reads tabs as it reads spaces.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/text/tq_string.h"
#include "nodes/spectral/spd_files.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quelt_fuzz::spd {

namespace {

constexpr char kName[] = "spd";

using Pairs = tq::ds::Vector<tq::math::Vec2d>;

// Equal bit for bit: a text may spell "nan" and "-0".
bool samePairs(Pairs const& a, Pairs const& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    // A text stops at its first NUL, as a file read into a text does.
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    std::string const text(bytes.c_str());

    Pairs points;
    points.push_back(tq::math::Vec2d{1.0, 2.0}); // what a previous Prep left
    tq::String unit("left over");
    bool const loaded = loadSpdData(tq::String(text.c_str()), points, unit);
    QUELT_FUZZ_CHECK(kName, log.errors() == 0 && log.warnings() == 0);
    QUELT_FUZZ_CHECK(kName, loaded == !points.empty());
    QUELT_FUZZ_CHECK(kName, points.size() <= static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    QUELT_FUZZ_CHECK(kName, text.find("wl") != std::string::npos || unit == "radiance");
    QUELT_FUZZ_CHECK(kName, !unit.contains(' ') && !unit.contains('\t') && !unit.contains('\n'));

    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), '\t', ' ');
    Pairs again;
    tq::String againUnit;
    QUELT_FUZZ_CHECK(kName, loadSpdData(tq::String(spaced.c_str()), again, againUnit) == loaded);
    QUELT_FUZZ_CHECK(kName, samePairs(again, points) && againUnit == unit);
    return 0;
}

} // namespace quelt_fuzz::spd
