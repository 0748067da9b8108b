// The "randomNumber" node: which generator seed each evaluation draws from
// (the sequence a Prep restarts, or the instance's hash), the interval of
// its values, and a sequence shared by many threads.

#include "nodes/values/random_number.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include "core/math/tq_random.h"

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace core_nodes_test;

using RandomNumber = CoreNodes;

// What a draw from the generator seeded so gives with the default mean and
// deviation (0.5 and 0.5): the uniform draw itself, exactly.
double draw(unsigned long long generatorSeed)
{
    return tq::PcgRng(generatorSeed).uniformDouble();
}

double evaluated(ifc::INode* node, EvalCtx* ctx = nullptr)
{
    return real(node, "outValue", ctx);
}

TEST_F(RandomNumber, ASeedOfZeroOrMoreStartsASequenceThatPrepRestarts)
{
    impl::Node* node = make("randomNumber");
    ASSERT_TRUE(node->nodePrep()); // the default seed 0
    EXPECT_EQ(evaluated(node), draw(0));
    EXPECT_EQ(evaluated(node), draw(1));

    in(node, "seed")->setInt(5);
    EXPECT_EQ(evaluated(node), draw(2)); // the seed counts from the next Prep
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(evaluated(node), draw(5));
    EXPECT_EQ(evaluated(node), draw(6));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(evaluated(node), draw(5));
    // Init again keeps the sequence where it was.
    ASSERT_TRUE(node->nodeInit());
    ASSERT_TRUE(node->nodePrep() && node->nodeInit());
    EXPECT_EQ(evaluated(node), draw(5));
}

TEST_F(RandomNumber, ANegativeSeedDrawsFromTheInstanceAndLeavesTheSequenceAlone)
{
    // The seed is read live from a number node, so it can turn from
    // negative to 0 between evaluations without a Prep of this node.
    impl::Node* seed = make("number", "seed");
    in(seed, "min")->setReal(-100);
    impl::Node* node = make("randomNumber");
    ASSERT_TRUE(in(node, "seed")->connect(out(seed, "outValue")));
    for (double negative : {-1.0, -7.0}) {
        SCOPED_TRACE(negative);
        in(seed, "value")->setReal(negative);
        ASSERT_TRUE(seed->nodePrep());
        ASSERT_TRUE(node->nodePrep()); // the sequence restarts at 0, not below
        EvalCtx instance;
        instance.hash = 0x9E3779B97F4A7C15ull;
        EXPECT_EQ(evaluated(node, &instance), draw(instance.hash));
        EXPECT_EQ(evaluated(node, &instance), draw(instance.hash));
        EvalCtx other;
        other.hash = 42;
        EXPECT_EQ(evaluated(node, &other), draw(42));
        // A context made for the output alone has hash 0.
        EXPECT_EQ(evaluated(node), draw(0));

        in(seed, "value")->setReal(0);
        ASSERT_TRUE(seed->nodePrep());
        EXPECT_EQ(evaluated(node, &instance), draw(0)); // the counter never moved
        EXPECT_EQ(evaluated(node, &instance), draw(1));
    }
}

TEST_F(RandomNumber, DeviationIsTheHalfWidthOfAUniformInterval)
{
    impl::Node* node = make("randomNumber");
    in(node, "mean")->setReal(0.3);
    in(node, "deviation")->setReal(0);
    ASSERT_TRUE(node->nodePrep());
    EvalCtx instance;
    instance.hash = 7;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(evaluated(node), 0.3);
    in(node, "seed")->setInt(-1);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(evaluated(node, &instance), 0.3);

    // A negative deviation mirrors the interval: (mean - 1, mean + 1].
    in(node, "seed")->setInt(0);
    in(node, "mean")->setReal(0);
    in(node, "deviation")->setReal(-1);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(evaluated(node), 1.0 - 2.0 * draw(0));
    for (int i = 0; i < 1000; ++i) {
        double const value = evaluated(node);
        EXPECT_GT(value, -1.0);
        EXPECT_LE(value, 1.0);
    }
    in(node, "mean")->setReal(10);
    in(node, "deviation")->setReal(2);
    ASSERT_TRUE(node->nodePrep());
    for (int i = 0; i < 1000; ++i) {
        double const value = evaluated(node);
        EXPECT_GE(value, 8.0);
        EXPECT_LT(value, 12.0);
    }
}

// Every evaluation takes a generator seed of its own: the values drawn by
// all threads together are exactly those of the seeds 0 to N - 1.
TEST_F(RandomNumber, ThreadsSharingASequenceTakeEachSeedOnce)
{
    constexpr int kThreads = 16;
    constexpr int kDraws = 100000;
    impl::Node* node = make("randomNumber");
    ASSERT_TRUE(node->nodePrep());
    ifc::IOutput* const output = out(node, "outValue");
    std::vector<std::vector<double>> drawn(kThreads, std::vector<double>(kDraws));
    std::vector<int> failures(kThreads, 0);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            EvalCtx ctx;
            start.arrive_and_wait();
            for (double& value : drawn[t])
                failures[t] += output->evalReal(value, &ctx) ? 0 : 1;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<double> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        all.insert(all.end(), drawn[t].begin(), drawn[t].end());
    }
    std::vector<double> expected;
    for (unsigned long long seed = 0; seed < all.size(); ++seed)
        expected.push_back(draw(seed));
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(all == expected);
    EXPECT_EQ(evaluated(node), draw(kThreads * kDraws)); // and none twice
}

} // namespace
