// Default values, localized strings and accepted node types.

#include "test_qnd_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qnd_test;

namespace {

// One row of the vector table. The length of expected doubles as the component count of the type:
// the test compares that many values and requires the rest of the four to be zero.
struct VectorCase {
    AttrType type;
    char const* value;
    std::vector<double> expected; // the components the type keeps
};

} // namespace

// A single number fills each component the type has. An object is read as r, g, b, a when "r" is a
// number, else as x, y, z, w. Missing components become 0, except "a", which becomes 1. For Rgba,
// a component above 1 makes the whole colour count as 0-255, the filled-in alpha included: {"r":
// 255, "g": 128, "b": 0} gives 128/255 = 0.50196 and an alpha of 1/255 = 0.0039. Other types are
// not scaled, so a Vec3 with "b": 3 keeps 3.
TEST(QndValue, VectorFormsAndTheColourRule)
{
    VectorCase const cases[] = {
        {AttrType::Rgba, "0.5", {0.5, 0.5, 0.5, 0.5}},
        {AttrType::Rgba, "255", {1, 1, 1, 1}},
        {AttrType::Rgba, R"({"r": 255, "g": 128, "b": 0})", {1, 0.5019607843137255, 0, 0.00392156862745098}},
        {AttrType::Rgba, R"({"r": 1, "g": 0.5, "b": 0.25})", {1, 0.5, 0.25, 1}},
        {AttrType::Rgba, R"({"r": 1.5})", {0.0058823529411764705, 0, 0, 0.00392156862745098}},
        {AttrType::Rgba, R"({"x": 2, "y": 0.5})", {2 * 0.00392156862745098, 0.5 * 0.00392156862745098, 0, 0}},
        {AttrType::Vec3, R"({"x": 1, "y": 2})", {1, 2, 0}},
        {AttrType::Vec3, R"({"r": 1, "g": 2, "b": 3})", {1, 2, 3}},
        {AttrType::Quat, R"({"x": 0, "y": 0, "z": 0})", {0, 0, 0, 0}},
        {AttrType::Vec4, R"({"r": "red", "x": 1})", {1, 0, 0, 0}},
        {AttrType::Vec4, R"({"r": 1, "x": 5})", {1, 0, 0, 1}},
        {AttrType::Vec4, R"({"r": 1, "g": "half"})", {1, 0, 0, 1}},
        {AttrType::Pos2, "-3", {-3, -3}},
        {AttrType::Vec2, "18446744073709551615", {18446744073709551615.0, 18446744073709551615.0}},
    };
    for (auto const& c : cases) {
        LogCapture log;
        AttrData data = AttrData::of(c.type);
        // Starts false so that the check below can pass only if the call sets it.
        bool filled = false;
        ASSERT_TRUE(QndParser::parseValue(data, "n.v", doc(c.value), filled)) << c.value;
        EXPECT_TRUE(filled);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_DOUBLE_EQ(data.payload.reals[i], c.expected[i]) << c.value << " [" << i << "]";
        // Components the type does not have stay zero.
        for (size_t i = c.expected.size(); i < 4; ++i)
            EXPECT_EQ(data.payload.reals[i], 0.0) << c.value << " [" << i << "]";
        // Even the rows with a text in place of a number, such as "g": "half", are accepted
        // without a warning; that component counts as missing.
        EXPECT_TRUE(log.empty()) << log.dump();
    }
}

TEST(QndValue, ScalarKindsAndRefusals)
{
    // The JSON kind decides, not the numeric value: 3.0 is parsed as a floating-point number and
    // refused for Int, and -1 is a signed integer and refused for UInt. Real takes integers as
    // well. A vector object needs "x" or "r", so {"y": 2} alone is refused.
    struct Case {
        AttrType type;
        char const* value;
        char const* error; // null: accepted
    } const cases[] = {
        {AttrType::Bool, "true", nullptr},
        {AttrType::Bool, "1", "expected boolean at n.v, found number"},
        {AttrType::Int, "3", nullptr},
        {AttrType::Int, "-3", nullptr},
        {AttrType::Int, "3.0", "expected (u)int at n.v, found number"},
        {AttrType::Int, "true", "expected (u)int at n.v, found boolean"},
        {AttrType::UInt, "7", nullptr},
        {AttrType::UInt, "-1", "expected uint at n.v, found number"},
        {AttrType::UInt, "1.0", "expected uint at n.v, found number"},
        {AttrType::Real, "50", nullptr},
        {AttrType::Real, "\"1\"", "expected number at n.v, found string"},
        {AttrType::Vec3, R"({"y": 2})", "expected vector at n.v, found object"},
        {AttrType::Vec3, "[1, 2, 3]", "expected vector at n.v, found array"},
        {AttrType::Rgba, "null", "expected vector at n.v, found null"},
        {AttrType::String, "5", "expected string at n.v, found number"},
    };
    for (auto const& c : cases) {
        LogCapture log;
        // No accepted row is a string, so no record in this loop comes to hold a text block that
        // would need free().
        AttrData data = AttrData::of(c.type);
        bool const ok = QndParser::parseValue(data, "n.v", doc(c.value));
        EXPECT_EQ(ok, c.error == nullptr) << c.value;
        if (c.error) {
            EXPECT_TRUE(log.has(LogType::Error, qndError(c.error))) << log.dump();
            // A refused value leaves the record untouched.
            for (auto word : data.payload.words)
                EXPECT_EQ(word, 0u) << c.value;
        }
    }

    // The table checks acceptance only; from here on the stored values are checked, each in the
    // payload member that belongs to its type.
    AttrData i = AttrData::of(AttrType::Int);
    ASSERT_TRUE(QndParser::parseValue(i, "n.v", doc("-3")));
    EXPECT_EQ(i.payload.integer, -3);
    AttrData r = AttrData::of(AttrType::Real);
    ASSERT_TRUE(QndParser::parseValue(r, "n.v", doc("50")));
    EXPECT_EQ(r.payload.reals[0], 50.0);
    AttrData b = AttrData::of(AttrType::Bool);
    ASSERT_TRUE(QndParser::parseValue(b, "n.v", doc("true")));
    EXPECT_TRUE(b.payload.boolean);

    AttrData s = AttrData::of(AttrType::String);
    ASSERT_TRUE(QndParser::parseValue(s, "n.v", doc(R"("")")));
    EXPECT_EQ(s.payload.text, nullptr); // the empty text holds no block
    // The same record is filled again. This is fine without a free() in between because the empty
    // text before left the pointer null.
    ASSERT_TRUE(QndParser::parseValue(s, "n.v", doc(R"("abc")")));
    EXPECT_STREQ(s.payload.text, "abc");
    // The record now holds a text block, which is released by hand.
    s.free();
}

// For these types a value is skipped, not refused: the call returns true with a warning and
// reports through filled that nothing was stored. The array [1, 2] would be an error for a vector
// type, but here the value is not judged at all.
TEST(QndValue, TypesWithoutValuesWarnAndFillNothing)
{
    for (AttrType type : {AttrType::Null, AttrType::Mat3, AttrType::Mat4, AttrType::Node, AttrType::Buffer,
                          AttrType::Array, AttrType::Object}) {
        LogCapture log;
        AttrData data = AttrData::of(type);
        // Starts true, the opposite of the expected result, so the call itself must clear it.
        bool filled = true;
        EXPECT_TRUE(QndParser::parseValue(data, "n.v", doc("[1, 2]"), filled));
        EXPECT_FALSE(filled);
        std::string const expected = std::string("'value' element not supported for '") +
                                     tq::quelt_sdk::impl::attrTypeName(type) + "' input type [n.v]";
        EXPECT_TRUE(log.has(LogType::Warning, expected)) << log.dump();
        EXPECT_EQ(log.count(LogType::Error), 0u);
    }
}

// 18446744073709551615 is 2^64 - 1, above the Int maximum of 9223372036854775807. The result is
// true with filled false, so a caller that looks only at the return value would take the untouched
// 0 for the parsed number.
TEST(QndValue, IntBeyondTheSignedRangeIsRefusedWithAWarning)
{
    LogCapture log;
    AttrData data = AttrData::of(AttrType::Int);
    bool filled = true;
    EXPECT_TRUE(QndParser::parseValue(data, "n.v", doc("18446744073709551615"), filled));
    EXPECT_FALSE(filled);
    EXPECT_EQ(data.payload.integer, 0);
    EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();

    AttrData top = AttrData::of(AttrType::Int);
    // filled is still false from the call above, so this also shows that success sets it again.
    // The largest signed value is the last one accepted.
    EXPECT_TRUE(QndParser::parseValue(top, "n.v", doc("9223372036854775807"), filled));
    EXPECT_TRUE(filled);
    EXPECT_EQ(top.payload.integer, INT64_MAX);
}

TEST(QndValue, InputValueGoesToMetadataAndInput)
{
    Container c;
    ASSERT_TRUE(c.parse(R"({"r": {"type": "real"}, "s": {"type": "string"}, "col": {"type": "rgba"},
                            "m": {"type": "mat4"}})"));

    Input* r = c.input("r");
    // Given an input, parseValue stores the value twice: in the metadata's m_value and in the
    // input itself. Both places are read back below.
    ASSERT_TRUE(QndParser::parseValue(r, doc("0.25")));
    EXPECT_EQ(c.info("r")->m_value.payload.reals[0], 0.25);
    double current = 0;
    ASSERT_TRUE(r->getReal(current, false, nullptr));
    EXPECT_EQ(current, 0.25);

    // The metadata and the input each own their copy of a text.
    Input* s = c.input("s");
    ASSERT_TRUE(QndParser::parseValue(s, doc(R"("hello")")));
    char const* metaText = c.info("s")->m_value.payload.text;
    ASSERT_NE(metaText, nullptr);
    EXPECT_STREQ(metaText, "hello");
    // Different addresses with equal contents: if the two shared a block, freeing or replacing one
    // text would leave the other dangling.
    EXPECT_NE(metaText, s->m_value.payload.text);
    EXPECT_STREQ(s->m_value.payload.text, "hello");

    // Alpha is given as 255 so that it scales to 1 along with red. Left out, it would be filled in
    // as 1 and then scaled to 1/255.
    ASSERT_TRUE(QndParser::parseValue(c.input("col"), doc(R"({"r": 255, "g": 0, "b": 0, "a": 255})")));
    tq::math::Rgbad colour{};
    ASSERT_TRUE(c.input("col")->getRgba(colour, false, nullptr));
    EXPECT_DOUBLE_EQ(colour.r(), 1.0);
    EXPECT_DOUBLE_EQ(colour.a(), 1.0);

    // A Mat4 keeps the identity its declaration gave it.
    LogCapture log;
    // The call succeeds with a warning and writes nothing. Had the number been spread over the
    // components, the first two would both be 2 instead of the 1 and 0 of an identity.
    ASSERT_TRUE(QndParser::parseValue(c.input("m"), doc("2")));
    EXPECT_EQ(log.count(LogType::Warning), 1u);
    EXPECT_EQ(c.info("m")->m_value.payload.reals[0], 1.0);
    EXPECT_EQ(c.info("m")->m_value.payload.reals[1], 0.0);
}

TEST(QndValue, InputFailures)
{
    {
        LogCapture log;
        // The cast selects the overload for inputs, as a bare nullptr would also match the one for
        // outputs.
        EXPECT_FALSE(QndParser::parseValue(static_cast<Input*>(nullptr), doc("1")));
        EXPECT_TRUE(log.has(LogType::Error, qndError("input null at parseValue")));
    }
    Container c;
    // The 4 is the known starting value that the failures below are measured against.
    ASSERT_TRUE(c.parse(R"({"x": {"type": "int", "value": 4}})"));
    Input* x = c.input("x");
    {
        // A refused value names the input after the specific error; nothing is stored.
        LogCapture log;
        EXPECT_FALSE(QndParser::parseValue(x, doc("1.5")));
        EXPECT_TRUE(log.has(LogType::Error, qndError("expected (u)int at node.obj.x, found number")));
        EXPECT_TRUE(log.has(LogType::Error, qndError("failed to parse value for 'node.obj.x'")));
        EXPECT_EQ(c.info("x")->m_value.payload.integer, 4);
    }
    {
        // Metadata of another type than the input: the metadata takes the
        // value, the input refuses it.
        auto* other = new AttrInfo();
        // A Real record on an Int input: 2.5 suits the metadata but not the input.
        other->m_value = AttrData::of(0.0);
        x->setInfo(other);
        LogCapture log;
        // The metadata is written first and is not restored when the input then refuses. After
        // this failure the two disagree: 2.5 in the metadata, 4 in the input.
        EXPECT_FALSE(QndParser::parseValue(x, doc("2.5")));
        EXPECT_TRUE(log.has(LogType::Error, qndError("failed to set data on 'node.obj.x'"))) << log.dump();
        EXPECT_EQ(other->m_value.payload.reals[0], 2.5);
        long long current = 0;
        ASSERT_TRUE(x->getInt(current, false, nullptr));
        EXPECT_EQ(current, 4);
    }
    {
        // Without metadata there is no record to parse into, so even a value that suits the input
        // fails.
        x->setInfo(nullptr);
        LogCapture log;
        EXPECT_FALSE(QndParser::parseValue(x, doc("1")));
        EXPECT_TRUE(log.has(LogType::Error, qndError("inputInfo is null for 'node.obj.x'"))) << log.dump();
    }
}

TEST(QndValue, OutputWithoutObject)
{
    LogCapture log;
    EXPECT_FALSE(QndParser::parseValue(static_cast<ifc::IOutput*>(nullptr), doc("1")));
    EXPECT_TRUE(log.has(LogType::Error, qndError("output null at parseValue")));
}

TEST(QndStrings, ObjectsOfTextsByLanguage)
{
    using Map = tq::os::LanguageTexts;
    // An absent language gives a marker text, so that it can be told from a language stored with
    // an empty text.
    auto text = [](Map const& m, char const* lang) -> std::string {
        auto const* node = m.findNode(String(lang));
        return node ? node->value.buf() : "<absent>";
    };
    // One capture spans the whole test: parseStrings reports failure by its result alone and logs
    // nothing, so naming the offending element is left to the caller.
    LogCapture log;

    Map m;
    EXPECT_FALSE(QndParser::parseStrings(m, doc(R"("Color")")));
    EXPECT_TRUE(m.keys().empty());

    // Languages are handled in sorted order and stored as they are met, so "en" stays in the map
    // although "es" then fails.
    EXPECT_FALSE(QndParser::parseStrings(m, doc(R"({"en": "A", "es": 5})")));
    EXPECT_EQ(text(m, "en"), "A");
    EXPECT_EQ(text(m, "es"), "<absent>");

    Map n;
    // Here the bad entry sorts first, so parsing stops before "en" is reached and the map stays
    // empty.
    EXPECT_FALSE(QndParser::parseStrings(n, doc(R"({"de": 1, "en": "A"})")));
    EXPECT_TRUE(n.keys().empty());

    EXPECT_TRUE(QndParser::parseStrings(n, doc(R"({"en": ""})")));
    EXPECT_EQ(text(n, "en"), "");

    Map both;
    ASSERT_TRUE(QndParser::parseStrings(both, doc(R"({"en": "A", "es": "B"})")));
    // A second parse merges into the map: "en" is replaced and "es", which it does not mention, is
    // kept. An empty object therefore changes nothing and does not clear the map.
    ASSERT_TRUE(QndParser::parseStrings(both, doc(R"({"en": "C"})")));
    EXPECT_EQ(text(both, "en"), "C");
    EXPECT_EQ(text(both, "es"), "B");
    EXPECT_TRUE(QndParser::parseStrings(both, doc("{}")));
    EXPECT_EQ(both.keys().size(), 2u);

    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST(QndAccepts, ListsOfNodeTypes)
{
    Container c;
    ASSERT_TRUE(c.parse(R"({"n": {"type": "node", "accepts": ["material"]}})"));
    Input* n = c.input("n");
    // Held by reference, so the checks below see what each later parseAccepts call does to the
    // same list.
    tq::StringVector& accepted = c.info("n")->m_accepted;
    ASSERT_EQ(accepted.size(), 1u);

    for (char const* bad : {R"("material")", "null"}) {
        LogCapture log;
        // The kind is checked before the list is touched, so the "material" entry from the
        // declaration survives both refusals.
        EXPECT_FALSE(QndParser::parseAccepts(n, doc(bad)));
        std::string const kind = QndParser::kindName(doc(bad));
        EXPECT_TRUE(log.has(LogType::Error, qndError("expected array at node.obj.n.accepts, found " + kind)));
        EXPECT_EQ(accepted.size(), 1u);
    }
    {
        LogCapture log;
        // Once the value is an array the old list is dropped and entries are added one by one. The
        // failure at index 1 therefore leaves "camera" alone, with "material" gone.
        EXPECT_FALSE(QndParser::parseAccepts(n, doc(R"(["camera", 3])")));
        EXPECT_TRUE(log.has(LogType::Error, qndError("expected string at node.obj.n.accepts[1], found number")));
        ASSERT_EQ(accepted.size(), 1u);
        EXPECT_EQ(std::string(accepted[0].buf()), "camera");
    }
    // Duplicates are kept as written: two equal names give two entries.
    ASSERT_TRUE(QndParser::parseAccepts(n, doc(R"(["xform", "xform"])")));
    EXPECT_EQ(accepted.size(), 2u);
    // An empty array is valid and clears the list, unlike null, which is refused and leaves it as
    // it was.
    ASSERT_TRUE(QndParser::parseAccepts(n, doc("[]")));
    EXPECT_EQ(accepted.size(), 0u);
}
