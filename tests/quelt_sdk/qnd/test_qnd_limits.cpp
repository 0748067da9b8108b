// Limit keys, exclusive bounds and the completion of an input's metadata.

#include "test_qnd_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qnd_test;

namespace {

double realOf(AttrData const& d)
{
    return d.payload.reals[0];
}

} // namespace

TEST(QndLimits, SetAttrDataTypeFollowsTheDefault)
{
    struct Case {
        AttrType value;
        AttrType limit; // Null: refused
    } const cases[] = {
        {AttrType::Int, AttrType::Int},   {AttrType::UInt, AttrType::UInt}, {AttrType::Real, AttrType::Real},
        {AttrType::Vec3, AttrType::Real}, {AttrType::Rgba, AttrType::Real}, {AttrType::Mat4, AttrType::Real},
        {AttrType::Bool, AttrType::Null}, {AttrType::String, AttrType::Null}, {AttrType::Object, AttrType::Null},
    };
    for (auto const& c : cases) {
        LogCapture log;
        AttrType tag = AttrType::Null;
        bool const ok = QndParser::setAttrDataType(AttrData::of(c.value), tag, "min");
        EXPECT_EQ(ok, c.limit != AttrType::Null);
        EXPECT_EQ(tag, c.limit);
        if (!ok) {
            EXPECT_TRUE(log.has(LogType::Error,
                                qndError(std::string("Cannot set min on input of type ") +
                                         tq::quelt_sdk::impl::attrTypeName(c.value))))
                << log.dump();
        }
    }
    struct Key {
        char const* key;
        long long direction;
    } const keys[] = {{"min", 0}, {"minex", 1},  {"max", 0},  {"maxex", -1}, {"smin", 0},
                      {"sminex", 1}, {"smax", 0}, {"smaxex", -1}, {"step", 0}, {"ex", 0}};
    for (auto const& k : keys) {
        EXPECT_EQ(QndParser::limitDirection(k.key), k.direction) << k.key;
        EXPECT_EQ(QndParser::isLimitKey(k.key), std::string(k.key) != "step" && std::string(k.key) != "ex");
    }

    // Keys other than the eight limits change nothing.
    AttrType tag = AttrType::Bool;
    EXPECT_TRUE(QndParser::setAttrDataType(AttrData::of(AttrType::Object), tag, "step"));
    EXPECT_EQ(tag, AttrType::Bool);
}

TEST(QndLimits, NumbersByTagAndDirection)
{
    struct Case {
        AttrType tag;
        char const* value;
        long long direction;
        double expected; // read through the tag's slot
    } const cases[] = {
        {AttrType::Real, "0", 1, std::numeric_limits<double>::denorm_min()},
        {AttrType::Int, "0", 1, 1},
        {AttrType::UInt, "0", 1, 1},
        {AttrType::Int, "10", -1, 9},
        {AttrType::Real, "10", -1, 9.999999999999998},
        {AttrType::UInt, "0", -1, 0},
        {AttrType::Int, "2.5", 0, 3},
        {AttrType::Int, "-2.5", 0, -3},
        {AttrType::UInt, "-4", 0, 0},
        {AttrType::UInt, "-4.5", 0, 0},
        {AttrType::UInt, "2.5", 0, 3},
        {AttrType::Int, "1e11", 0, 1e11},
        // Integer literals are read whole, not through 32 bits.
        {AttrType::Int, "4294967295", 0, 4294967295.0},
        {AttrType::UInt, "4294967295", 0, 4294967295.0},
        {AttrType::Real, "4294967295", 0, 4294967295.0},
        // No neighbour step where x + 1 == x.
        {AttrType::Real, "9007199254740992", 1, 9007199254740992.0},
        {AttrType::Real, "1e300", -1, 1e300},
        {AttrType::Real, "-1", 1, std::nextafter(-1.0, 0.0)},
    };
    for (auto const& c : cases) {
        AttrData limit = AttrData::of(c.tag);
        ASSERT_TRUE(QndParser::parseNumber(limit, doc(c.value), c.direction)) << c.value;
        EXPECT_EQ(limit.tag, c.tag);
        switch (c.tag) {
        case AttrType::Int:
            EXPECT_EQ(limit.payload.integer, static_cast<long long>(c.expected)) << c.value;
            break;
        case AttrType::UInt:
            EXPECT_EQ(limit.payload.uinteger, static_cast<unsigned long long>(c.expected)) << c.value;
            break;
        default:
            EXPECT_EQ(realOf(limit), c.expected) << c.value;
        }
    }
}

TEST(QndLimits, IntegerRangeEnds)
{
    // Floats beyond the 64-bit ranges saturate; the direction never wraps.
    AttrData i = AttrData::of(AttrType::Int);
    ASSERT_TRUE(QndParser::parseNumber(i, doc("1e30"), 1));
    EXPECT_EQ(i.payload.integer, INT64_MAX);
    ASSERT_TRUE(QndParser::parseNumber(i, doc("-1e30"), -1));
    EXPECT_EQ(i.payload.integer, INT64_MIN);
    ASSERT_TRUE(QndParser::parseNumber(i, doc("9223372036854775807"), 1));
    EXPECT_EQ(i.payload.integer, INT64_MAX);
    ASSERT_TRUE(QndParser::parseNumber(i, doc("-9223372036854775808"), -1));
    EXPECT_EQ(i.payload.integer, INT64_MIN);

    AttrData u = AttrData::of(AttrType::UInt);
    ASSERT_TRUE(QndParser::parseNumber(u, doc("1e30"), 0));
    EXPECT_EQ(u.payload.uinteger, UINT64_MAX);
    ASSERT_TRUE(QndParser::parseNumber(u, doc("18446744073709551615"), 1));
    EXPECT_EQ(u.payload.uinteger, UINT64_MAX);

    // An unsigned literal above the signed range is refused for an Int limit.
    AttrData refused = AttrData::of(AttrType::Int);
    refused.payload.integer = 7;
    EXPECT_EQ(QndParser::readLimit(refused, doc("18446744073709551615"), 0), QndParser::LimitRead::OutOfRange);
    EXPECT_EQ(refused.payload.integer, 7);
}

TEST(QndLimits, NonNumbersAndNonNumericLimits)
{
    LogCapture log;
    AttrData limit = AttrData::of(AttrType::Real);
    EXPECT_FALSE(QndParser::parseNumber(limit, doc(R"("0")"), 0));
    EXPECT_FALSE(QndParser::parseNumber(limit, doc("true"), 0));
    EXPECT_TRUE(log.empty()) << log.dump();

    AttrData none = AttrData::of(AttrType::String);
    EXPECT_FALSE(QndParser::parseNumber(none, doc("1"), 0));
    EXPECT_TRUE(log.has(LogType::Error, qndError("cannot assign 'number' to 'String' input")));
}

namespace {

struct Range {
    double hardMin, hardMax, softMin, softMax, step;
};

Range rangeOf(AttrInfo const* info)
{
    auto read = [](AttrData const& d) {
        switch (d.tag) {
        case AttrType::Int:
            return static_cast<double>(d.payload.integer);
        case AttrType::UInt:
            return static_cast<double>(d.payload.uinteger);
        default:
            return d.payload.reals[0];
        }
    };
    return {read(info->m_hardMin), read(info->m_hardMax), read(info->m_softMin), read(info->m_softMax),
            info->m_step};
}

void expectRange(AttrInfo const* info, Range const& r, char const* what)
{
    Range const got = rangeOf(info);
    EXPECT_EQ(got.hardMin, r.hardMin) << what;
    EXPECT_EQ(got.hardMax, r.hardMax) << what;
    EXPECT_EQ(got.softMin, r.softMin) << what;
    EXPECT_EQ(got.softMax, r.softMax) << what;
    EXPECT_DOUBLE_EQ(got.step, r.step) << what;
}

} // namespace

TEST(QndCheck, CompletesLimitsFromTheDefault)
{
    struct Case {
        char const* entry;
        AttrType limitTag;
        Range range;
    } const cases[] = {
        {R"({"type": "real", "value": 0.5})", AttrType::Real, {0, 1, 0, 1, 0.01}},
        {R"({"type": "real", "value": 5})", AttrType::Real, {0, 5, 0, 5, 0.1}},
        {R"({"type": "real", "value": -3})", AttrType::Real, {-3, 1, -3, 1, 0.1}},
        {R"({"type": "int", "value": 0})", AttrType::Int, {0, 1, 0, 1, 1}},
        {R"({"type": "int", "value": 300})", AttrType::Int, {0, 300, 0, 300, 5}},
        {R"({"type": "uint", "value": 2000})", AttrType::UInt, {0, 2000, 0, 2000, 100}},
        {R"({"type": "int", "value": 0, "min": -1, "max": 1e11, "smin": 0, "smax": 100})",
         AttrType::Int,
         {-1, 1e11, 0, 100, 1}},
        {R"({"type": "rgba", "value": {"r": 0.8, "g": 0.8, "b": 0.8}})", AttrType::Real, {0, 1, 0, 1, 0.01}},
        {R"({"type": "vec3", "value": {"x": -2, "y": 0, "z": 3}})", AttrType::Real, {-2, 3, -2, 3, 0.1}},
        {R"({"type": "mat3"})", AttrType::Real, {0, 1, 0, 1, 0.01}},
        {R"({"type": "real", "value": 1, "min": 2})", AttrType::Real, {1, 1, 1, 1, 0.0001}},
        {R"({"type": "real", "smin": -5, "min": 0})", AttrType::Real, {0, 1, 0, 1, 0.01}},
        {R"({"type": "real", "smax": 50, "max": 10})", AttrType::Real, {0, 10, 0, 10, 0.1}},
        // The soft minimum is not compared with the soft maximum.
        {R"({"type": "real", "smin": 50, "max": 10, "value": 5})", AttrType::Real, {0, 10, 50, 10, 1}},
        {R"({"type": "real", "min": 0, "minex": 0, "value": 0.5})", AttrType::Real,
         {std::numeric_limits<double>::denorm_min(), 1, std::numeric_limits<double>::denorm_min(), 1, 0.01}},
        {R"({"type": "int", "maxex": 10, "step": 0.5})", AttrType::Int, {0, 9, 0, 9, 1}},
        {R"({"type": "int", "step": -2})", AttrType::Int, {0, 1, 0, 1, 1}},
        {R"({"type": "real", "step": 0})", AttrType::Real, {0, 1, 0, 1, 0.01}},
        {R"({"type": "real", "step": 1e-13})", AttrType::Real, {0, 1, 0, 1, 0.01}},
        {R"({"type": "real", "step": -0.5})", AttrType::Real, {0, 1, 0, 1, -0.5}},
        // Integer limits are read whole: 2^32 - 1 keeps its value.
        {R"({"type": "int", "max": 4294967295})", AttrType::Int, {0, 4294967295.0, 0, 4294967295.0, 42949672.95}},
    };
    for (auto const& c : cases) {
        Container k;
        LogCapture log;
        ASSERT_TRUE(k.parse((std::string(R"({"x": )") + c.entry + "}").c_str())) << c.entry << log.dump();
        AttrInfo const* info = k.info("x");
        for (AttrData const* d : {&info->m_hardMin, &info->m_hardMax, &info->m_softMin, &info->m_softMax})
            EXPECT_EQ(d->tag, c.limitTag) << c.entry;
        expectRange(info, c.range, c.entry);
        bool const integer = c.limitTag != AttrType::Real;
        EXPECT_EQ(info->m_precision, integer ? 0u : 3u) << c.entry;
    }
}

TEST(QndCheck, AutomaticStepAtEachBoundary)
{
    struct Case {
        double range;
        double realStep;
        double intStep;
    } const cases[] = {
        {0, 0.0001, 1},        {0.01, 0.0001, 1},     {0.0100001, 0.001, 1},  {0.1, 0.001, 1},
        {0.1000001, 0.01, 1},  {1, 0.01, 1},          {1.0000001, 0.1, 1},    {25, 0.1, 1},
        {25.5, 1, 1},          {250, 1, 1},           {251, 5, 5},            {500, 5, 5},
        {501, 10, 10},         {1000, 10, 10},        {1001, 100, 100},       {10000, 100, 100},
        {10001, 1000, 1000},   {100000, 1000, 1000},  {100001, 1000.01, 1000.01}, {2e6, 2e4, 2e4},
    };
    for (auto const& c : cases) {
        Container k;
        ASSERT_TRUE(k.parse(R"({"r": {"type": "real"}, "i": {"type": "int"}})"));
        for (char const* name : {"r", "i"}) {
            AttrInfo* info = k.info(name);
            bool const integer = name[0] == 'i';
            info->m_step = 0;
            if (integer) {
                info->m_softMin = AttrData::of(0ll);
                info->m_softMax = AttrData::of(static_cast<long long>(c.range));
                if (static_cast<double>(static_cast<long long>(c.range)) != c.range)
                    continue; // fractional ranges only for reals
                info->m_hardMax = info->m_softMax;
            } else {
                info->m_softMin = AttrData::of(0.0);
                info->m_softMax = AttrData::of(c.range);
                info->m_hardMax = info->m_softMax;
            }
            ASSERT_TRUE(QndParser::checkInputInfo(k.input(name)));
            EXPECT_DOUBLE_EQ(info->m_step, integer ? c.intStep : c.realStep) << name << " r=" << c.range;
        }
    }
}

TEST(QndCheck, SecondCheckKeepsStepAndOnlyNarrows)
{
    Container k;
    ASSERT_TRUE(k.parse(R"({"x": {"type": "real", "value": 0.5}})"));
    AttrInfo* info = k.info("x");
    EXPECT_DOUBLE_EQ(info->m_step, 0.01);

    // A larger "max" later: the soft maximum that the first check set stays.
    ASSERT_TRUE(k.parse(R"({"x": {"type": "real", "max": 100, "smin": 0.2}})"));
    expectRange(info, {0, 100, 0.2, 1, 0.01}, "redeclared");
    ASSERT_TRUE(k.parse(R"({"x": {"type": "real", "step": 2}})"));
    EXPECT_EQ(info->m_step, 2.0);
    ASSERT_TRUE(k.parse(R"({"x": {"type": "real", "max": 0.5}})"));
    expectRange(info, {0, 0.5, 0.2, 0.5, 2}, "lowered");
}

TEST(QndCheck, LabelsAndValues)
{
    Container k;
    ASSERT_TRUE(k.parse(R"({"baseColor": {"type": "rgba"},
                            "b": {"type": "bool", "value": true},
                            "es": {"type": "real", "label": {"es": "Uno"}},
                            "en": {"type": "real", "label": {"en": "Own"}},
                            "s": {"type": "string"},
                            "o": {"type": "object"}})"));
    auto label = [&](char const* name, char const* lang) -> std::string {
        auto const* node = k.info(name)->m_labels.findNode(String(lang));
        return node ? node->value.buf() : "<absent>";
    };
    EXPECT_EQ(label("baseColor", "en"), "Base Color");
    EXPECT_EQ(label("es", "en"), "Es");
    EXPECT_EQ(label("es", "es"), "Uno");
    EXPECT_EQ(label("en", "en"), "Own");
    EXPECT_EQ(label("o", "en"), "o"); // title case needs a lower-case letter after the first

    bool b = false;
    ASSERT_TRUE(k.input("b")->getBool(b, false, nullptr));
    EXPECT_TRUE(b);
    String s("x");
    ASSERT_TRUE(k.input("s")->getString(s, false, nullptr));
    EXPECT_TRUE(s.isEmpty());
    // Limits exist only for numeric inputs.
    EXPECT_EQ(k.info("s")->m_hardMin.tag, AttrType::Null);
    EXPECT_EQ(k.info("o")->m_hardMax.tag, AttrType::Null);
}

TEST(QndCheck, FailuresAndOutputLabels)
{
    LogCapture log;
    EXPECT_FALSE(QndParser::checkInputInfo(nullptr));
    EXPECT_TRUE(log.has(LogType::Error, qndError("input is null")));

    Container k;
    ASSERT_TRUE(k.parse(R"({"x": {"type": "real"}})"));
    k.input("x")->setInfo(nullptr);
    EXPECT_FALSE(QndParser::checkInputInfo(k.input("x")));
    EXPECT_TRUE(log.has(LogType::Error, qndError("inputInfo is null")));

    EXPECT_FALSE(QndParser::checkOutputInfo(nullptr));
    EXPECT_TRUE(log.has(LogType::Error, qndError("output is null")));
}

TEST(QndCheck, LimitKeyFailuresInEntries)
{
    struct Case {
        char const* entry;
        char const* error;
    } const cases[] = {
        {R"({"type": "real", "min": "0"})", "failed to parse node.obj.x.min, expected number, found string"},
        {R"({"type": "real", "smaxex": true})", "failed to parse node.obj.x.smaxex, expected number, found boolean"},
        {R"({"type": "bool", "min": 0})", "Cannot set min on input of type Bool"},
        {R"({"type": "object", "max": 0})", "Cannot set max on input of type Object"},
    };
    for (auto const& c : cases) {
        Container k;
        LogCapture log;
        EXPECT_FALSE(k.parse((std::string(R"({"x": )") + c.entry + R"(, "y": {"type": "real"}})").c_str()));
        EXPECT_TRUE(log.has(LogType::Error, qndError(c.error))) << c.entry << "\n" << log.dump();
        // Reading stops at the failing entry.
        EXPECT_EQ(k.input("y"), nullptr);
    }
}

TEST(QndCheck, OutOfRangeIntegerLimitIsIgnoredWithAWarning)
{
    Container k;
    LogCapture log;
    ASSERT_TRUE(k.parse(R"({"x": {"type": "int", "value": 5, "max": 18446744073709551615}})"));
    EXPECT_TRUE(log.has(LogType::Warning,
                        "node.obj.x.max: 18446744073709551615 is out of range for an Int input, ignored"))
        << log.dump();
    // As if no "max" had been given: widened from 1 to the default.
    expectRange(k.info("x"), {0, 5, 0, 5, 1}, "ignored max");
}
