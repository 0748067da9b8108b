// Enumerations: literal value lists, labels and help per language, and
// enum-values functions of node libraries.

#include "test_qnd_support.h"

#include "core/system/tq_os.h"
#include "quelt_sdk/model/enumitem_impl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <limits>

#include <string>
#include <vector>

using namespace qnd_test;
using tq::quelt_sdk::impl::EnumItem;

namespace {

struct Item {
    long long intValue;
    double realValue;
    std::string text;
    std::string en; // English label
};

std::string textIn(tq::os::LanguageTexts const& texts, char const* lang)
{
    auto const* node = texts.findNode(String(lang));
    return node ? node->value.buf() : "<absent>";
}

std::vector<Item> itemsOf(AttrInfo const* info)
{
    std::vector<Item> items;
    for (EnumItem const* item : info->m_enumItems)
        items.push_back({item->m_intValue, item->m_realValue, item->m_strValue.buf(), textIn(item->m_labels, "en")});
    return items;
}

void expectItems(AttrInfo const* info, std::vector<Item> const& expected, char const* what)
{
    auto const got = itemsOf(info);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].intValue, expected[i].intValue) << what << " #" << i;
        EXPECT_EQ(got[i].realValue, expected[i].realValue) << what << " #" << i;
        EXPECT_EQ(got[i].text, expected[i].text) << what << " #" << i;
        EXPECT_EQ(got[i].en, expected[i].en) << what << " #" << i;
        EXPECT_EQ(static_cast<size_t>(info->m_enumItems[i]->m_index), i);
    }
}

// An input "e" with three items a, b, c to see what a failed read leaves.
struct EnumFixture {
    EnumFixture()
    {
        EXPECT_TRUE(k.parse(R"({"e": {"type": "int", "enum": {"values": ["a", "b", "c"]}}})"));
        e = k.input("e");
        info = k.info("e");
    }
    bool read(char const* member, void* module = nullptr)
    {
        return QndParser::parseEnum(e, doc(member), module);
    }
    Container k;
    Input* e = nullptr;
    AttrInfo* info = nullptr;
};

} // namespace

TEST(QndEnum, LiteralValues)
{
    struct Case {
        char const* member;
        std::vector<Item> items;
    } const cases[] = {
        {R"({"values": ["ab", 5, 2.5]})", {{0, 0, "ab", "Ab"}, {5, 5, "5", "5"}, {2, 2.5, "2.5", "2.5"}}},
        {R"({"values": ["x"]})", {{0, 0, "x", "x"}}},
        {R"({"values": ["crossQuad", "none"]})", {{0, 0, "crossQuad", "Cross Quad"}, {1, 1, "none", "None"}}},
        {R"({"values": [8, 16, 32], "labels": {"en": ["8 bit", "16 bit", "32 bit"]}})",
         {{8, 8, "8", "8 bit"}, {16, 16, "16", "16 bit"}, {32, 32, "32", "32 bit"}}},
        {R"({"values": [-2.5, -7]})", {{-2, -2.5, "-2.5", "-2.5"}, {-7, -7, "-7", "-7"}}},
        // Integers are read whole, not through 32 bits.
        {R"({"values": [4294967301]})", {{4294967301, 4294967301.0, "4294967301", "4294967301"}}},
        {R"({"values": []})", {}},
        // Labels present: value texts stay as English labels, not title-cased.
        {R"({"values": ["one", "two", "three"], "labels": {"en": ["A"]}})",
         {{0, 0, "one", "A"}, {1, 1, "two", "two"}, {2, 2, "three", "three"}}},
        {R"({"values": ["one", "two"], "labels": {"en": "Only"}})", {{0, 0, "one", "Only"}, {1, 1, "two", "two"}}},
        {R"({"values": ["one", "two"], "labels": {"en": null}})", {{0, 0, "one", "one"}, {1, 1, "two", "two"}}},
    };
    for (auto const& c : cases) {
        EnumFixture f;
        LogCapture log;
        ASSERT_TRUE(f.read(c.member)) << c.member << "\n" << log.dump();
        expectItems(f.info, c.items, c.member);
        EXPECT_TRUE(log.empty()) << log.dump();
    }
}

TEST(QndEnum, RealElementsAreThirtyTwoBitFloats)
{
    EnumFixture f;
    ASSERT_TRUE(f.read(R"({"values": [0.1, 1e300]})"));
    ASSERT_EQ(f.info->m_enumItems.size(), 2u);
    EnumItem const* tenth = f.info->m_enumItems[0];
    double const widened = static_cast<double>(0.1f);
    EXPECT_EQ(tenth->m_intValue, 0);
    EXPECT_EQ(tenth->m_realValue, widened);
    EXPECT_GT(tenth->m_realValue, 0.1);
    EXPECT_EQ(std::string(tenth->m_strValue.buf()), std::string(String(widened).buf()));
    // Beyond the float range: the largest float, its integer value saturated.
    EnumItem const* huge = f.info->m_enumItems[1];
    EXPECT_EQ(huge->m_realValue, static_cast<double>(std::numeric_limits<float>::max()));
    EXPECT_EQ(huge->m_intValue, INT64_MAX);
}

TEST(QndEnum, IntegerBeyondTheSignedRangeIsLeftOut)
{
    EnumFixture f;
    LogCapture log;
    ASSERT_TRUE(f.read(R"({"values": ["a", 18446744073709551615, "b"], "labels": {"en": ["A", "B"]}})"));
    expectItems(f.info, {{0, 0, "a", "A"}, {2, 2, "b", "B"}}, "skipped");
    EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
}

TEST(QndEnum, FailuresAndWhatTheyLeave)
{
    struct Case {
        char const* member;
        char const* error;
        std::vector<std::string> texts; // the value texts left
    } const cases[] = {
        {R"("auto")", "expected object at node.obj.e.enum, found string", {"a", "b", "c"}},
        {"[1]", "expected object at node.obj.e.enum, found array", {"a", "b", "c"}},
        {"null", "expected object at node.obj.e.enum, found null", {"a", "b", "c"}},
        {"{}", "missing expected 'values' array at node.obj.e.enum", {"a", "b", "c"}},
        {R"({"values": null})", "missing expected 'values' array at node.obj.e.enum", {"a", "b", "c"}},
        {R"({"values": {"a": 1}})", "expected array at node.obj.e.enum.values, found object", {}},
        {R"({"values": 3})", "expected array at node.obj.e.enum.values, found number", {}},
        {R"({"values": ["ab", true]})", "expected string or number at node.obj.e.enum.values, found boolean", {"ab"}},
        {R"({"values": [], "labels": {"en": ["A"]}})", "too many labels for language 'en' in enum node.obj.e", {}},
        {R"({"values": ["x"], "labels": ["A"]})", "expected object at node.obj.e.enum.labels, found array", {"x"}},
        {R"({"values": ["x", "y"], "labels": {"de": ["x", 1]}})",
         "expected string at node.obj.e.enum.labels[1], found number", {"x", "y"}},
        {R"({"values": ["x"], "help": "h"})", "expected object at node.obj.e.enum.help, found string", {"x"}},
        {R"({"values": ["x"], "help": {"en": [true]}})", "expected string at node.obj.e.enum.help[0], found boolean",
         {"x"}},
        {R"({"values": ["x"], "labels": {"en": ["X"]}, "help": {"en": ["h1", "h2"]}})",
         "too many help items for language 'en' in enum node.obj.e", {"x"}},
    };
    for (auto const& c : cases) {
        EnumFixture f;
        LogCapture log;
        EXPECT_FALSE(f.read(c.member)) << c.member;
        EXPECT_TRUE(log.has(LogType::Error, qndError(c.error))) << c.member << "\n" << log.dump();
        std::vector<std::string> texts;
        for (EnumItem const* item : f.info->m_enumItems)
            texts.push_back(item->m_strValue.buf());
        EXPECT_EQ(texts, c.texts) << c.member;
    }
}

TEST(QndEnum, TextsSetBeforeAFailureStay)
{
    EnumFixture f;
    EXPECT_FALSE(f.read(R"({"values": ["x", "y"], "labels": {"de": ["ix", 1]}})"));
    EXPECT_EQ(textIn(f.info->m_enumItems[0]->m_labels, "de"), "ix");
    EXPECT_EQ(textIn(f.info->m_enumItems[1]->m_labels, "de"), "<absent>");

    EXPECT_FALSE(f.read(R"({"values": ["x"], "labels": {"en": ["X"]}, "help": {"en": ["h1", "h2"]}})"));
    EXPECT_EQ(textIn(f.info->m_enumItems[0]->m_labels, "en"), "X");
    EXPECT_EQ(textIn(f.info->m_enumItems[0]->m_helps, "en"), "h1");
}

TEST(QndEnum, LanguagesAndHelp)
{
    EnumFixture f;
    ASSERT_TRUE(f.read(R"({"values": ["january", "february"],
                           "labels": {"es": ["Enero", "Febrero"], "auto": ["A"]},
                           "help": {"en": {"k2": "second", "k1": "first"}}})"));
    EnumItem const* jan = f.info->m_enumItems[0];
    EnumItem const* feb = f.info->m_enumItems[1];
    EXPECT_EQ(textIn(jan->m_labels, "en"), "january");
    EXPECT_EQ(textIn(jan->m_labels, "es"), "Enero");
    EXPECT_EQ(textIn(feb->m_labels, "es"), "Febrero");
    EXPECT_EQ(textIn(jan->m_labels, "auto"), "A"); // the code is used unchanged
    // An object is walked by its values in key order.
    EXPECT_EQ(textIn(jan->m_helps, "en"), "first");
    EXPECT_EQ(textIn(feb->m_helps, "en"), "second");
}

namespace {

int g_module = 0; // stands in for a node library's handle

void fillXyz(tq::StringVector* values)
{
    values->push_back(String("x"));
    values->push_back(String("y"));
    values->push_back(String("z"));
}

tq::quelt_sdk::impl::EnumValuesFunction fakeLookup(String name, void* module)
{
    if (module == &g_module && name == "test_enumValues")
        return &fillXyz;
    tq::os::setCurrentError(1, "dlSym", "not here");
    return nullptr;
}

struct LookupSwap {
    LookupSwap() : saved(tq::quelt_sdk::impl::g_enumValuesLookup) { tq::quelt_sdk::impl::g_enumValuesLookup = &fakeLookup; }
    ~LookupSwap() { tq::quelt_sdk::impl::g_enumValuesLookup = saved; }
    tq::quelt_sdk::impl::EnumValuesLookup saved;
};

} // namespace

TEST(QndEnum, FunctionFilledValues)
{
    LookupSwap swap;
    EnumFixture f;
    LogCapture log;
    // Malformed labels and help beside a function are not read.
    ASSERT_TRUE(f.read(R"({"values": "test_enumValues", "labels": 5, "help": [1]})", &g_module));
    expectItems(f.info, {{0, 0, "x", "x"}, {1, 1, "y", "y"}, {2, 2, "z", "z"}}, "function");
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST(QndEnum, UnusableFunctionLeavesOneItemNamedAfterIt)
{
    {
        // No module (a plain document): a warning, then the name as the one value.
        EnumFixture f;
        LogCapture log;
        ASSERT_TRUE(f.read(R"({"values": "city_enumValues"})"));
        EXPECT_TRUE(log.has(LogType::Warning,
                            "no nodelib module found, cannot use 'city_enumValues' to define node.obj.e.enum.values"))
            << log.dump();
        std::string const title = String("city_enumValues").titleCased(true).buf();
        expectItems(f.info, {{0, 0, "city_enumValues", title}}, "no module");
    }
    {
        // Not found in the process, and no core nodes linked into this test
        // program: nothing is said.
        void* const self = dlopen(nullptr, RTLD_LAZY);
        EnumFixture f;
        LogCapture log;
        ASSERT_TRUE(f.read(R"({"values": "no_such_enumValues", "labels": {"en": ["N"]}})", self));
        expectItems(f.info, {{0, 0, "no_such_enumValues", "N"}}, "not found");
        EXPECT_TRUE(log.empty()) << log.dump();
        dlclose(self);
    }
}

TEST(QndEnum, LookupOnlyBindsSymbolsTheLibraryDefines)
{
    void* const libm = dlopen("libm.so.6", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(libm, nullptr);
    // Resolvable through the handle (libm depends on the C library), but not
    // the library's own.
    ASSERT_NE(dlsym(libm, "malloc"), nullptr);
    EXPECT_EQ(tq::quelt_sdk::impl::findEnumValuesFunction("malloc", libm), nullptr);
    EXPECT_NE(tq::os::currentErrorMessage().find("not defined by the node library"), -1);
    EXPECT_NE(reinterpret_cast<void*>(tq::quelt_sdk::impl::findEnumValuesFunction("cos", libm)), nullptr);
    EXPECT_EQ(tq::quelt_sdk::impl::findEnumValuesFunction("no_such_symbol_anywhere", libm), nullptr);
    dlclose(libm);

    // The process handle of the core library reaches every global symbol.
    void* const self = dlopen(nullptr, RTLD_LAZY);
    EXPECT_NE(reinterpret_cast<void*>(tq::quelt_sdk::impl::findEnumValuesFunction("malloc", self)), nullptr);
    dlclose(self);
}
