/*
 * Checks that tokens made from equal texts share one stored entry, even when threads create them
 * at the same time, and that the dictionary order sorts names with digits and mixed case as
 * expected.
 */
#include "usd/sdk/tf/tf_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tq::usd {
namespace {

TEST(TfToken, EqualTextsAreOneEntryAcrossThreads)
{
    constexpr int kThreads = 16;
    constexpr int kTexts = 2000;
    // Sized before the threads start, so each thread appends only to its own inner vector and
    // needs no lock.
    std::vector<std::vector<TfToken>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &seen] {
            // 7 and 2000 share no factor, so each thread makes all 2000 texts once. Thread t
            // starts at text t, which lets the threads meet on the same texts in different phases.
            for (int i = 0; i < kTexts; ++i)
                seen[t].emplace_back("token_" + std::to_string((i * 7 + t) % kTexts));
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kTexts; ++i) {
            TfToken const& token = seen[t][i];
            ASSERT_EQ(token.GetString(), "token_" + std::to_string((i * 7 + t) % kTexts));
            // GetText returns a char pointer and ASSERT_EQ compares the addresses, so equal
            // characters in separate storage would fail.
            ASSERT_EQ(token.GetText(), TfToken(token.GetString()).GetText()); // one entry per text
        }

    TfToken const empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(TfToken("").IsEmpty());
    EXPECT_EQ(empty, TfToken(""));
    EXPECT_STREQ(empty.GetText(), "");
    EXPECT_EQ(TfToken("points"), "points");
    EXPECT_EQ(TfToken("points"), std::string("points"));
    EXPECT_FALSE(TfToken("points") == "point");
}

TEST(TfDictionaryLessThan, OrdersLikeADictionary)
{
    std::vector<std::string> const expected = {
        "_x", "A", "a9", "a10", "abacus", "Albert", "albert", "b", "baby", "Bert", "doubleSided",
        "file01", "file001", "file2", "file10",
    };
    std::vector<std::string> shuffled = expected;
    // A fixed seed keeps the shuffle the same from run to run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::sort(shuffled.begin(), shuffled.end(), TfDictionaryLessThan{});
    EXPECT_EQ(shuffled, expected);

    TfDictionaryLessThan const less;
    // std::sort needs an order in which no element comes before itself.
    for (std::string const& s : expected)
        EXPECT_FALSE(less(s, s)) << s;
    // Digit runs compare as numbers, so 9 comes before 10 although the character 1 sorts before 9.
    EXPECT_TRUE(less(TfToken("a9"), TfToken("a10")));
    EXPECT_TRUE(less("a", "a0"));
}

} // namespace
} // namespace tq::usd
