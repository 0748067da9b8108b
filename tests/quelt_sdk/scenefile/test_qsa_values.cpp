// Scalar values of qsa text: the literal and constructor forms, and how a
// value meets its input (assigned, converted, narrowed or refused).

#include "qsa_test_support.h"

#include <cmath>
#include <limits>
#include <vector>

namespace qsa_test {
namespace {

struct MatchCase {
    char const* input;
    char const* value;
    char const* result; // the input's value as qsa text afterwards
    char const* kind;   // the report's kind, or "" for none
    char const* message;
};

void PrintTo(MatchCase const& c, std::ostream* os)
{
    *os << c.input << " = " << c.value;
}

class QsaValueMatch : public QsaTest, public ::testing::WithParamInterface<MatchCase> {};

// Each value goes to one input of a new node; the report, when there is one,
// is at the position of the statement's ";".
TEST_P(QsaValueMatch, AssignedConvertedOrRefused)
{
    MatchCase const& c = GetParam();
    std::string const line = std::string(" .") + c.input + " = " + c.value + ";";
    ASSERT_TRUE(read("thing t:\n" + line)) << log.dump();
    ASSERT_NE(in((std::string("t.") + c.input).c_str()), nullptr);
    EXPECT_STREQ(in((std::string("t.") + c.input).c_str())->valueToString().buf(), c.result);

    // An input the definition lacks is named on its own (test_qsa_notices.cpp).
    std::vector<LogCapture::Entry> reports;
    for (LogCapture::Entry const& e : log.entries())
        if (e.second.find("has no input") == std::string::npos)
            reports.push_back(e);
    if (*c.kind == '\0') {
        EXPECT_TRUE(reports.empty()) << log.dump();
        return;
    }
    tq::LogType const type = std::string(c.kind) == "TYPE ERROR"     ? tq::LogType::Error
                             : std::string(c.kind) == "TYPE INFO"    ? tq::LogType::Info
                                                                     : tq::LogType::Warning;
    std::string const expected =
        std::string(c.kind) + " (2," + std::to_string(line.size()) + "): " + c.message + ".";
    ASSERT_EQ(reports.size(), 1u) << log.dump();
    EXPECT_EQ(reports[0], LogCapture::Entry(type, expected));
}

INSTANTIATE_TEST_SUITE_P(
    ConversionTable, QsaValueMatch,
    ::testing::Values(
        MatchCase{"b", "true", "true", "", ""},
        MatchCase{"b", "TRUE", "true", "", ""},
        MatchCase{"b", "2", "true", "TYPE WARNING", "narrowing Int to Bool @ t.b"},
        MatchCase{"b", "0u", "false", "TYPE WARNING", "narrowing UInt to Bool @ t.b"},
        MatchCase{"b", "1.0", "false", "TYPE ERROR", "expected Bool @ t.b but found Real"},
        MatchCase{"r", "true", "0f", "TYPE ERROR", "expected Real @ t.r but found Bool"},
        MatchCase{"r", "3", "3f", "", ""},
        MatchCase{"r", "2f", "2f", "", ""},
        MatchCase{"r", "1.0e5", "100000f", "", ""},
        MatchCase{"i", "2.5", "3", "TYPE WARNING", "narrowing Real to Int @ t.i"},
        MatchCase{"i", "-2.5", "-3", "TYPE WARNING", "narrowing Real to Int @ t.i"},
        MatchCase{"i", "true", "1", "", ""},
        MatchCase{"i", "7u", "7", "", ""},
        MatchCase{"u", "-1", "18446744073709551615u", "", ""},
        MatchCase{"u", "7U", "7u", "", ""},
        MatchCase{"c", "vec3(1 0 0)", "rgba(1 0 0 0)", "", ""},
        MatchCase{"c", "0.5", "rgba(0.5 0.5 0.5 0.5)", "", ""},
        MatchCase{"c", "1", "rgba(0 0 0 1)", "TYPE ERROR", "expected Rgba @ t.c but found Int"},
        MatchCase{"c", "rgba(0.2 0.4 0.6)", "rgba(0.2 0.4 0.6 1)", "", ""},
        MatchCase{"c", "rgba(0.2 0.4 0.6 0)", "rgba(0.2 0.4 0.6 0)", "", ""},
        MatchCase{"c", "Rgba(1, 0, 0, b)", "rgba(1 0 0 1)", "", ""},
        MatchCase{"v3", "rgba(1 0 0 1)", "vec3(1 0 0)", "TYPE WARNING", "narrowing Rgba to Vec3 @ t.v3"},
        MatchCase{"v3", "VEC3( 1 ,2,3 )", "vec3(1 2 3)", "", ""},
        MatchCase{"v3", "vec3(1 2 3 4)", "vec3(1 2 3)", "", ""},
        MatchCase{"v2", "pos3(1 2 3)", "vec2(1 2)", "TYPE WARNING", "narrowing Pos3 to Vec2 @ t.v2"},
        MatchCase{"v4", "vec2(1 2)", "vec4(1 2 0 0)", "", ""},
        MatchCase{"q", "quat(0 0 0 1)", "quat(0 0 0 1)", "", ""},
        MatchCase{"m4", "mat3(1 2 3 4 5 6 7 8 9)", "mat4(1 2 3 0 4 5 6 0 7 8 9 0 0 0 0 1)", "", ""},
        MatchCase{"m3", "mat4(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16)", "mat3(1 2 3 5 6 7 9 10 11)", "TYPE WARNING",
                  "narrowing Mat4 to Mat3 @ t.m3"},
        MatchCase{"s", "5", "\"\"", "TYPE ERROR", "expected String @ t.s but found Int"},
        MatchCase{"ref", "5", "null", "TYPE ERROR", "expected Node @ t.ref but found Int"},
        // Enumerations: items by name for texts, by number for integers.
        MatchCase{"mode", "\"slow\"", "\"slow\"", "", ""},
        MatchCase{"mode", "\"turbo\"", "\"turbo\"", "ENUM WARNING", "setting non-existent enum value 'turbo' @ t.mode"},
        MatchCase{"colorSpace", "\"xyz\"", "\"xyz\"", "", ""},
        MatchCase{"ext", "\"\"", "\"\"", "", ""},
        MatchCase{"ext", "\".tif\"", "\".tif\"", "ENUM WARNING", "setting non-existent enum value '.tif' @ t.ext"},
        MatchCase{"level", "2", "2", "", ""},
        MatchCase{"level", "\"mid\"", "0", "TYPE ERROR", "expected Int @ t.level but found String"},
        // Arrays and objects are filled through their paths, never whole.
        MatchCase{"list", "[1 2]", "", "TYPE ERROR", "expected Int[] @ t.list but found [1 2]"},
        MatchCase{"list", "[11 12 13 14 15 16 17 18]", "", "TYPE ERROR",
                  "expected Int[] @ t.list but found [11 12 13 14 15 16 1..."},
        MatchCase{"o", "{1}", "", "TYPE ERROR", "expected Object @ t.o but found {1}"},
        MatchCase{"fresh", "{1 2}", "", "TYPE ERROR", "expected Object @ t.fresh but found {1 2}"},
        // Buffers meet no conversion.
        MatchCase{"f", "1.5", "float[0]{}", "TYPE ERROR", "expected Float[] @ t.f but found Real"},
        MatchCase{"r", "float[1]{2}", "0f", "TYPE ERROR", "expected Real @ t.r but found Buffer"}));

TEST_F(QsaTest, LiteralsMakeInputsOfTheirType)
{
    ASSERT_TRUE(read(R"(blank t:
        .a = 7; .b = 7u; .c = 7U; .d = -7; .e = 2f; .g = 1.5; .h = false; .k = "";
        .s = "q\"u\\o\te\d";
        .m = "two
lines";)"))
        << log.dump();
    struct Expect {
        char const* path;
        AttrType type;
    } const types[] = {{"t.a", AttrType::Int},  {"t.b", AttrType::UInt}, {"t.c", AttrType::Int},
                       {"t.d", AttrType::Int},  {"t.e", AttrType::Real}, {"t.g", AttrType::Real},
                       {"t.h", AttrType::Bool}, {"t.k", AttrType::String}};
    for (Expect const& e : types) {
        ASSERT_NE(in(e.path), nullptr) << e.path;
        EXPECT_EQ(in(e.path)->type(), e.type) << e.path;
    }
    EXPECT_EQ(value("t.d")->payload.integer, -7);
    EXPECT_EQ(real("t.e"), 2.0);
    // Only a backslash before a quote or a backslash is an escape.
    EXPECT_EQ(text("t.s"), "q\"u\\o\\te\\d");
    EXPECT_EQ(text("t.m"), "two\nlines");
    EXPECT_EQ(text("t.k"), "");
}

// Texts the lexer takes as values that then do not parse stop the reader at
// the token after them.
TEST_F(QsaTest, UnreadableValuesStopTheReader)
{
    struct Case {
        char const* value;
        char const* error;
    } const cases[] = {
        {"1e5", "expected '(scalar|buffer|reference)', found ';'"},
        {"12cd", "expected '(scalar|buffer|reference)', found ';'"},
        {"1.5b", "expected '(scalar|buffer|reference)', found ';'"},
        {"+7", "expected '(scalar|buffer|reference)', found '+'"},
        {"7L", "expected ';', found 'L'"},
        {"vec3(1 2)", "expected '(scalar|buffer|reference)', found ';'"},
        {"rgba(1 b 0)", "expected '(scalar|buffer|reference)', found ';'"},
        {"vec3f(1 2 3)", "expected ';', found '(1 2 3)'"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        reset();
        EXPECT_FALSE(read(std::string("thing t: .r = ") + c.value + ";"));
        EXPECT_TRUE(log.contains(c.error)) << log.dump();
        EXPECT_EQ(real("t.r"), 0.0);
    }
}

// A name where a value stands refers to a node, constructor names included.
TEST_F(QsaTest, NamesAreReferences)
{
    ASSERT_TRUE(read("thing t: .x = vec3; .ref = vec3;")) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Warning, "line 1: Cannot assign nonexistent node vec3 to t.x.")) << log.dump();
    ASSERT_TRUE(read("thing vec3; thing u: .ref = vec3;")) << log.dump();
    ifc::INode* referred = nullptr;
    ASSERT_TRUE(in("u.ref")->getNode(referred, false, nullptr));
    EXPECT_EQ(referred, node("vec3"));
}

// Infinity and NaN in every spelling written so far: "-inf" and "-nan" are
// real tokens; "inf", "nan" and the older "inff", "nanf" are names, read as
// those numbers where the input cannot hold a node. Each is named, and taken
// as written, but by an integer input, which keeps its value.
TEST_F(QsaTest, InfinityAndNaN)
{
    ASSERT_TRUE(read(R"(thing t:
        .r = inf; .i = -inf; .v2 = vec2(inf -nan); .c = NAN; .v3 = -inff;
        .x = nanf; .y = Inf; .ref = inf;
        .f = float[3]{inf -inf nan};
    )")) << log.dump();
    for (char const* spelt : {"t.r = inf ", "t.i = -inf ", "t.v2 = vec2(inf -nan) ", "t.c = NAN ", "t.v3 = -inff ",
                              "t.x = nanf ", "t.y = Inf ", "t.f = float[] holds 3 numbers"})
        EXPECT_TRUE(log.contains(spelt)) << spelt << "\n" << log.dump();
    double const inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(real("t.r"), inf);
    EXPECT_EQ(value("t.i")->payload.integer, 0);
    EXPECT_EQ(real("t.v2", 0), inf);
    EXPECT_TRUE(std::isnan(real("t.v2", 1)));
    EXPECT_EQ(real("t.v3", 2), -inf);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isnan(real("t.c", k))) << k;
    // Untyped inputs are no exception: they take the number's type.
    EXPECT_EQ(in("t.x")->type(), AttrType::Real);
    EXPECT_TRUE(std::isnan(real("t.x")));
    // A node input keeps reading names.
    EXPECT_TRUE(log.contains("Cannot assign nonexistent node inf to t.ref.")) << log.dump();
    tq::BufRef floats;
    ASSERT_TRUE(in("t.f")->getBuffer(floats, false, nullptr));
    ASSERT_EQ(floats.count, 3u);
    auto const* f = static_cast<float const*>(floats.ptr);
    EXPECT_EQ(f[0], float(inf));
    EXPECT_EQ(f[1], -float(inf));
    EXPECT_TRUE(std::isnan(f[2]));

    // A node named like them is still a node.
    reset();
    ASSERT_TRUE(read("thing t: .x = nan; thing nan;")) << log.dump();
    ifc::INode* referred = nullptr;
    ASSERT_TRUE(in("t.x")->getNode(referred, false, nullptr));
    EXPECT_EQ(referred, node("nan"));
}

} // namespace
} // namespace qsa_test
