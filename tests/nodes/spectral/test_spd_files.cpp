// The SPD text reader: what it keeps of each line, where the unit comes
// from, and that it starts afresh whatever it was given.

#include "nodes/spectral/spd_files.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Vec2d;

// Equal, with NaN equal to NaN.
bool same(double a, double b)
{
    // NaN never equals itself, so it needs its own test. Plain equality also takes -0.0 and 0.0 as
    // the same, so the case with "-0" does not check the sign.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(SpdFiles, LinesAndHeaders)
{
    double const inf = std::numeric_limits<double>::infinity();
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* what;
        char const* text;
        // The pairs in the order of the text, neither sorted nor merged.
        std::vector<Vec2d> points;
        char const* unit;
    };
    // A line counts as a pair only if it has exactly two fields that are both numbers. "380,1" is
    // one field, and "400, 3" has two but "400," is no number. A header sets the unit wherever it
    // stands, and the last one wins.
    Case const cases[] = {
        {"tabs", "380\t1\n390\t2\n", {{380, 1}, {390, 2}}, "radiance"},
        {"runs of spaces and tabs", "  380   1  \n390 \t \t2\n", {{380, 1}, {390, 2}}, "radiance"},
        {"CR LF", "380\t1\r\n390\t2\r\n", {{380, 1}, {390, 2}}, "radiance"},
        {"no line end at the end", "380\t1\n390\t2", {{380, 1}, {390, 2}}, "radiance"},
        {"empty lines", "\n\n380\t1\n\n\n", {{380, 1}}, "radiance"},
        {"a header", "wl radiance\n380 0.0101\n384 0.0104\n", {{380, 0.0101}, {384, 0.0104}}, "radiance"},
        {"a header after the pairs", "500\t3\nwl\twatts\n", {{500, 3}}, "watts"},
        {"the last header wins", "wl\tlumen\n500\t3\nwl\twatts\r\n510\t4\n", {{500, 3}, {510, 4}}, "watts"},
        {"a header only", "wl\twatts\n", {}, "watts"},
        {"a header is lower case", "WL\twatts\n500\t3\n", {{500, 3}}, "radiance"},
        {"a comma is no separator", "380,1\n390\t2\n400, 3\n", {{390, 2}}, "radiance"},
        {"comma lines only", "380,1\n390,2\n", {}, "radiance"},
        {"three fields", "380\t1\t2\n390\t2\n", {{390, 2}}, "radiance"},
        {"one field", "380\n390\t2\n", {{390, 2}}, "radiance"},
        {"words", "wavelength value\n390 2\n", {{390, 2}}, "radiance"},
        {"inf and nan", "380\tinf\n-INF\tNaN\n", {{380, inf}, {-inf, nan}}, "radiance"},
        {"number forms", "+3.8e2\t.5\n-0\t1E-3\n", {{380, 0.5}, {-0.0, 0.001}}, "radiance"},
        {"order and repeats kept", "500\t1\n400\t2\n500\t3\n", {{500, 1}, {400, 2}, {500, 3}}, "radiance"},
        {"empty", "", {}, "radiance"},
    };
    tq_test::LogCapture log;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        tq::ds::Vector<Vec2d> points;
        points.push_back(Vec2d{1, 1}); // what an earlier read left
        // The old unit must not survive: without a header in the text it becomes "radiance".
        String unit("left over");
        // The result tells whether any pair was found. A text with only a header therefore returns
        // false and still sets the unit to "watts".
        EXPECT_EQ(loadSpdData(String(c.text), points, unit), !c.points.empty());
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_TRUE(same(points[i][0], c.points[i][0])) << "row " << i << ": " << points[i][0];
            EXPECT_TRUE(same(points[i][1], c.points[i][1])) << "row " << i << ": " << points[i][1];
        }
        EXPECT_STREQ(unit.buf(), c.unit);
    }
    // One capture spans the whole table of cases, so the reader stays silent even about the texts
    // it finds nothing in.
    EXPECT_TRUE(log.empty()) << log.all();
}

} // namespace
