// Document access (member tests, texts, kind names) and the type keyword tables.

#include "test_qnd_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace qnd_test;
using tq::quelt_sdk::impl::s_attrTypeMap;
using tq::quelt_sdk::impl::s_scalarBufferTypeMap;
using tq::quelt_sdk::impl::s_vectorBufferTypeMap;

TEST(QndDocument, HasKeyTreatsNullAsAbsentAndMatchesExactly)
{
    // A member counts when it exists with a value other than null, so 0 and false count. Keys
    // match by case, and a value that is not an object gives false instead of an error: the array
    // is not searched for the object inside it.
    struct Case {
        char const* document;
        char const* key;
        bool expected;
    } const cases[] = {
        {R"({"a": null})", "a", false},   {R"({"a": 0})", "a", true},       {R"({"a": false})", "a", true},
        {R"({"Label": "x"})", "label", false}, {R"({"b": 1})", "a", false}, {R"([{"a": 1}])", "a", false},
        {R"("a")", "a", false},           {"null", "a", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(QndParser::hasKey(doc(c.document), c.key), c.expected) << c.document << " / " << c.key;
}

TEST(QndDocument, ToStringTakesStringTextsOnlyUpToNul)
{
    // Other kinds give an empty text instead of their JSON form: 5 does not become "5". A caller
    // that has to tell an empty string from a wrong kind must test the kind first.
    EXPECT_EQ(std::string(QndParser::toString(json(5)).buf()), "");
    EXPECT_EQ(std::string(QndParser::toString(json(true)).buf()), "");
    EXPECT_EQ(std::string(QndParser::toString(json(nullptr)).buf()), "");
    EXPECT_EQ(std::string(QndParser::toString(doc(R"(["a"])")).buf()), "");
    EXPECT_EQ(std::string(QndParser::toString(json("abc")).buf()), "abc");
    // The JSON string has seven characters, the fourth of them NUL; the three before it remain.
    EXPECT_EQ(std::string(QndParser::toString(doc(R"("abc\u0000def")")).buf()), "abc");
}

TEST(QndDocument, KindNamesAndMemberOrder)
{
    // Every key read below is present in the document. With a const json, operator[] does not
    // insert a missing key, and asking for one is undefined.
    json const d = doc(R"({"b": 1, "a": 2, "n": null, "o": {}, "s": "x", "t": true,
                           "u": 3, "i": -3, "f": 1.5, "arr": []})");
    EXPECT_STREQ(QndParser::kindName(d["n"]), "null");
    EXPECT_STREQ(QndParser::kindName(d["o"]), "object");
    EXPECT_STREQ(QndParser::kindName(d["arr"]), "array");
    EXPECT_STREQ(QndParser::kindName(d["s"]), "string");
    EXPECT_STREQ(QndParser::kindName(d["t"]), "boolean");
    // Unsigned, signed and floating-point values are distinct kinds inside the library but share
    // one name here.
    EXPECT_STREQ(QndParser::kindName(d["u"]), "number");
    EXPECT_STREQ(QndParser::kindName(d["i"]), "number");
    EXPECT_STREQ(QndParser::kindName(d["f"]), "number");
    EXPECT_STREQ(QndParser::kindName(json(json::value_t::discarded)), "discarded");

    // Readers walk objects in byte order of the keys, never in document order.
    std::vector<int> walked;
    for (auto const& v : doc(R"({"b": 1, "a": 2})"))
        walked.push_back(v.get<int>());
    EXPECT_EQ(walked, (std::vector<int>{2, 1}));
}

TEST(QndKeywords, LookupsMatchExactlyAcrossTheThreeTables)
{
    // Whether a word is a keyword is held apart from its type, because 'null' is a keyword whose
    // type is Null: the type alone cannot be told from a failed lookup. Brackets, capitals and
    // trailing blanks do not match, so '[]' has to be taken off before a name is looked up.
    struct Case {
        char const* name;
        bool attrKeyword;
        AttrType attrType;
        bool dataKeyword;
        DataType dataType;
    } const cases[] = {
        {"null", true, AttrType::Null, false, DataType::Null},
        {"nil", false, AttrType::Null, false, DataType::Null},
        {"real", true, AttrType::Real, false, DataType::Null},
        {"Real", false, AttrType::Null, false, DataType::Null},
        {"real ", false, AttrType::Null, false, DataType::Null},
        {"int[]", false, AttrType::Null, false, DataType::Null},
        {"node", true, AttrType::Node, false, DataType::Null},
        {"string", true, AttrType::String, false, DataType::Null},
        {"vec3", true, AttrType::Vec3, false, DataType::Null},
        {"vec3f", false, AttrType::Null, true, DataType::Vec3f},
        {"rgb", false, AttrType::Null, false, DataType::Null},
        {"rgba", true, AttrType::Rgba, false, DataType::Null},
        {"rgbf", false, AttrType::Null, true, DataType::Rgbf},
        {"char", false, AttrType::Null, true, DataType::Char},
        {"double", false, AttrType::Null, true, DataType::Double},
        {"rgba8", false, AttrType::Null, true, DataType::Rgba8},
        {"uint16", false, AttrType::Null, true, DataType::UInt16},
        {"bool", true, AttrType::Bool, false, DataType::Null},
        {"ptr", false, AttrType::Null, false, DataType::Null},
        {"aabbd", false, AttrType::Null, false, DataType::Null},
        {"xformf", false, AttrType::Null, false, DataType::Null},
        {"obbi", false, AttrType::Null, false, DataType::Null},
        {"argb8", false, AttrType::Null, false, DataType::Null},
        {"colorref", false, AttrType::Null, false, DataType::Null},
        {"", false, AttrType::Null, false, DataType::Null},
    };
    for (auto const& c : cases) {
        String const name(c.name);
        EXPECT_EQ(s_attrTypeMap.findNode(name) != nullptr, c.attrKeyword) << c.name;
        EXPECT_EQ(QndParser::getAttrType(name), c.attrType) << c.name;
        EXPECT_EQ(QndParser::isDataType(name), c.dataKeyword) << c.name;
        EXPECT_EQ(QndParser::getDataType(name), c.dataType) << c.name;
    }
}

namespace {

// Flattens the map by walking its buckets, so the result is in bucket order, not sorted. The 256
// has to agree with the number of buckets of the map, or entries would be missed or a bucket asked
// for that does not exist.
template <class V>
std::vector<std::pair<std::string, V>> entries(tq::ds::HashMap<String, V> const& map)
{
    std::vector<std::pair<std::string, V>> out;
    for (unsigned b = 0; b < 256; ++b)
        for (auto const& node : map.bucket(b))
            out.emplace_back(node.key.buf(), node.value);
    return out;
}

std::string lower(char const* text)
{
    std::string s(text);
    for (char& c : s)
        c = String::toLower(c);
    return s;
}

} // namespace

TEST(QndKeywords, TablesCoverEveryDeclarableTypeOnce)
{
    // One keyword per attribute type.
    auto const attr = entries(s_attrTypeMap);
    // 19 entries, together with the 19 different types counted below, mean that no two keywords
    // share a type.
    ASSERT_EQ(attr.size(), 19u);
    std::set<AttrType> attrTypes;
    for (auto const& [keyword, type] : attr) {
        attrTypes.insert(type);
        EXPECT_EQ(keyword, lower(tq::quelt_sdk::impl::attrTypeName(type)));
    }
    EXPECT_EQ(attrTypes.size(), 19u);

    // Buffer keywords: the lower-case DataType names of 2-11, 13-44 and 54-57.
    auto const scalar = entries(s_scalarBufferTypeMap);
    auto const vector = entries(s_vectorBufferTypeMap);
    EXPECT_EQ(scalar.size(), 10u);
    EXPECT_EQ(vector.size(), 36u);
    std::set<unsigned> covered;
    for (auto const* table : {&scalar, &vector})
        for (auto const& [keyword, type] : *table) {
            EXPECT_EQ(keyword, lower(tq::dataTypeName(type)));
            // A word in both an attribute and a buffer table would make the same word with '[]'
            // ambiguous between Array and Buffer.
            EXPECT_FALSE(s_attrTypeMap.findNode(String(keyword.c_str()))) << keyword;
            covered.insert(static_cast<unsigned>(type));
        }
    std::set<unsigned> expected;
    for (unsigned t = 2; t <= 11; ++t)
        expected.insert(t);
    for (unsigned t = 13; t <= 44; ++t)
        expected.insert(t);
    for (unsigned t = 54; t <= 57; ++t)
        expected.insert(t);
    // The ranges hold 10, 32 and 4 values, 46 in all, and the two tables have 10 + 36 = 46
    // entries; equal sets therefore also rule out a type listed twice. With the scalar types
    // bounded by 11, that table must hold exactly 2 to 11 and the vector table the rest.
    EXPECT_EQ(covered, expected);
    for (auto const& [keyword, type] : scalar)
        EXPECT_LE(static_cast<unsigned>(type), 11u) << keyword;
}
