/*
 * Checks how a VtValue converts and reads back what it holds, then how arrays share storage and
 * dictionaries nest. A cast has two hurdles: the held type decides whether a conversion exists at
 * all, and the value decides whether it succeeds, with an empty VtValue as the answer on failure.
 * The array and dictionary tests put their containers inside a VtValue too, so they lean on the
 * same typed reads. The tests share no state, so their order does not matter.
 */
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/gf/gf_half.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/vt/vt_dictionary.h"
#include "usd/sdk/vt/vt_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tq::usd {
namespace {

TEST(VtValue, CastToIntFollowsTheArithmeticRules)
{
    // canCast depends on the held type alone, casts on the value as well. An int64 of 2^40 has
    // canCast true because int64 converts to int, yet casts false because the number does not fit.
    struct CastCase {
        char const* name;
        VtValue value;
        bool canCast;
        bool casts;
        int result;
    };
    CastCase const cases[] = {
        {"int", VtValue(1), true, true, 1},
        {"int64", VtValue(std::int64_t(1)), true, true, 1},
        {"unsigned", VtValue(1u), true, true, 1},
        {"half", VtValue(GfHalf(1.0f)), true, true, 1},
        {"float", VtValue(1.0f), true, true, 1},
        {"double", VtValue(1.0), true, true, 1},
        {"bool", VtValue(true), true, true, 1},
        {"double truncates", VtValue(-1.9), true, true, -1},
        {"int64 2^40", VtValue(std::int64_t(1) << 40), true, false, 0},
        {"uint64 max", VtValue(std::numeric_limits<std::uint64_t>::max()), true, false, 0},
        {"double nan", VtValue(std::nan("")), true, false, 0},
        {"double inf", VtValue(std::numeric_limits<double>::infinity()), true, false, 0},
        {"token", VtValue(TfToken("1")), false, false, 0},
        {"string", VtValue(std::string("1")), false, false, 0},
        {"asset path", VtValue(SdfAssetPath("1")), false, false, 0},
        {"empty", VtValue(), false, false, 0},
    };
    for (CastCase const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.CanCast<int>(), c.canCast);
        // The member Cast changes the value in place, so it works on a copy and leaves the case
        // intact for the static Cast below.
        VtValue v = c.value;
        v.Cast<int>();
        EXPECT_EQ(v.IsHolding<int>(), c.casts);
        if (c.casts)
            EXPECT_EQ(v.UncheckedGet<int>(), c.result);
        else
            EXPECT_TRUE(v.IsEmpty());
        // The static form must agree with the member form on failure too, where both sides are
        // empty values that compare equal.
        EXPECT_EQ(VtValue::Cast<int>(c.value), v);
    }
}

TEST(VtValue, CastsBetweenOtherNumbersCheckTheirRange)
{
    EXPECT_TRUE(VtValue::Cast<unsigned>(VtValue(-1)).IsEmpty());
    EXPECT_TRUE(VtValue::Cast<float>(VtValue(1e300)).IsEmpty());
    // The largest finite half is 65504, so 70000 is refused rather than turned into infinity.
    EXPECT_TRUE(VtValue::Cast<GfHalf>(VtValue(70000.0)).IsEmpty());
    // A bool takes 1.0 but not 2: a number other than 0 or 1 is out of range, not simply true.
    EXPECT_TRUE(VtValue::Cast<bool>(VtValue(2)).IsEmpty());
    EXPECT_EQ(VtValue::Cast<bool>(VtValue(1.0)).Get<bool>(), true);
    EXPECT_EQ(VtValue::Cast<double>(VtValue(std::int64_t(1) << 60)).Get<double>(), std::ldexp(1.0, 60));
    // Infinity and NaN pass between floating types, although the cast to int above refuses both.
    EXPECT_TRUE(std::isinf(VtValue::Cast<float>(VtValue(-std::numeric_limits<double>::infinity())).Get<float>()));
    EXPECT_TRUE(std::isnan(VtValue::Cast<GfHalf>(VtValue(std::nanf(""))).Get<GfHalf>()));
    EXPECT_EQ(VtValue::Cast<std::uint64_t>(VtValue(std::numeric_limits<std::uint64_t>::max())).Get<std::uint64_t>(),
              std::numeric_limits<std::uint64_t>::max());
    // Text types do not convert into each other; a cast to the type already held gives an equal
    // value.
    EXPECT_TRUE(VtValue::Cast<std::string>(VtValue(TfToken("a"))).IsEmpty());
    EXPECT_EQ(VtValue::Cast<TfToken>(VtValue(TfToken("a"))), VtValue(TfToken("a")));
}

TEST(VtValue, GetOfAnotherTypeReportsAndGivesADefault)
{
    test::DiagnosticsRecorder recorder;
    VtValue const v(std::string("text"));
    EXPECT_TRUE(v.IsHolding<std::string>());
    EXPECT_FALSE(v.IsHolding<TfToken>());
    EXPECT_EQ(v.Get<std::string>(), "text");
    EXPECT_EQ(recorder.errorCount(), 0u);
    // The wrong type yields a zero int and one recorded error. The count was 0 just before, so the
    // error comes from this call.
    EXPECT_EQ(v.Get<int>(), 0);
    EXPECT_EQ(recorder.errorCount(), 1u);
    EXPECT_EQ(v.GetWithDefault<int>(5), 5);
    EXPECT_EQ(VtValue("c text").Get<std::string>(), "c text");
    EXPECT_EQ(VtValue().GetType(), typeid(void));
}

TEST(VtArray, CopiesShareUntilOneChanges)
{
    VtArray<float> a{1.0f, 2.0f, 3.0f};
    VtArray<float> b = a;
    EXPECT_TRUE(a.IsIdentical(b));
    // std::as_const picks the const subscript. The non-const one is what separates the arrays at
    // b[1] = 5.
    EXPECT_EQ(std::as_const(b)[1], 2.0f);
    EXPECT_TRUE(a.IsIdentical(b)); // reading does not copy
    b[1] = 5.0f;
    EXPECT_FALSE(a.IsIdentical(b));
    EXPECT_EQ(a, (VtArray<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(b, (VtArray<float>{1.0f, 5.0f, 3.0f}));

    VtArray<bool> flags;
    for (int i = 0; i < 100; ++i)
        flags.push_back(i % 3 == 0);
    // kept shares the 100 flags, so shrinking flags to 2 must leave it whole. Its last element is
    // true because 99 % 3 is 0.
    VtArray<bool> const kept = flags;
    flags.resize(2);
    EXPECT_EQ(flags.size(), 2u);
    EXPECT_EQ(kept.size(), 100u);
    EXPECT_TRUE(kept[99]);
    flags.resize(0);
    EXPECT_TRUE(flags.empty());

    VtValue const held(kept);
    EXPECT_TRUE(held.IsArrayValued());
    EXPECT_EQ(held.GetArraySize(), 100u);
    EXPECT_FALSE(VtValue(1).IsArrayValued());
}

TEST(VtDictionary, NestedValuesByKeyPath)
{
    VtDictionary d;
    d.SetValueAtPath("Blender:generated", VtValue(1));
    d.SetValueAtPath("Blender:version", VtValue(std::string("4.1")));
    d["plain"] = VtValue(2.0);
    VtValue const* generated = d.GetValueAtPath("Blender:generated");
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->Get<int>(), 1);
    EXPECT_EQ(d.GetValueAtPath("Blender:missing"), nullptr);
    // "plain" holds a double, so a path that goes deeper through it gives null, just like a
    // missing key.
    EXPECT_EQ(d.GetValueAtPath("plain:deeper"), nullptr);
    EXPECT_TRUE(VtDictionaryIsHolding<double>(d, "plain"));
    EXPECT_EQ(VtDictionaryGet<double>(d, "plain"), 2.0);

    EXPECT_EQ(VtValueNestingDepth(VtValue(d)), 3u); // d, Blender, its values
    VtValue nested(1);
    for (int i = 0; i < 10; ++i)
        nested = VtValue(VtDictionary{{"k", nested}});
    // The int counts as one level and each of the 10 dictionaries around it adds one: 1 + 10 = 11.
    EXPECT_EQ(VtValueNestingDepth(nested), 11u);
    EXPECT_EQ(nested, VtValue(nested.Get<VtDictionary>()));
}

} // namespace
} // namespace tq::usd
