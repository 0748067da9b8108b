// Links made in a batch and checked for cycles once: the cost of a long
// chain, open and closed into a ring, counted in walking steps; a refused
// link giving its input back what it had; and the bound past which the
// links still undecided are refused with one error.

#include "tests/quelt_sdk/model_test_support.h"

#include "quelt_sdk/model/link_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace model_test;
using impl::LinkBatch;

// Nodes of one type with an input "in", a node input "ref" and an output
// "out", named n0, n1, ...
class Links : public ::testing::Test {
protected:
    void SetUp() override
    {
        impl::Node* type = scene.define("v");
        type->createInput(String("in"), AttrType::Real);
        type->createInput(String("ref"), AttrType::Node);
        type->createOutput(String("out"), AttrType::Real);
    }
    void make(int count)
    {
        for (int i = static_cast<int>(nodes.size()); i < count; ++i)
            nodes.push_back(scene.create("v", ("n" + std::to_string(i)).c_str()));
    }
    ifc::IInput* input(int i, char const* name = "in") const { return nodes[i]->inputNamed(String(name)); }
    ifc::IOutput* output(int i) const { return nodes[i]->outputNamed(String("out")); }

    TestScene scene;
    std::vector<impl::Node*> nodes;
};

// A chain costs one walk of its nodes and links; closed into a ring, the
// one link that closes it is refused after a few walks more, not after a
// walk per link (the square of the length).
TEST_F(Links, AChainIsCheckedInAFewWalks)
{
    constexpr int length = 20000;
    make(length);
    for (bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "ring" : "chain");
        LogCapture log;
        LinkBatch batch;
        for (int i = 1; i < length; ++i) {
            ASSERT_TRUE(batch.connect(input(i), output(i - 1)));
        }
        if (ring) {
            ASSERT_TRUE(batch.connect(input(0), output(length - 1)));
        }
        std::vector<LinkBatch::Refused> const refused = batch.finish();
        std::uint64_t const walk = 2 * length; // each node and each link once
        if (ring) {
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].input, input(0));
            EXPECT_EQ(refused[0].output, output(length - 1));
            EXPECT_EQ(input(0)->output(), nullptr);
            EXPECT_EQ(log.entries(), (std::vector<LogCapture::Entry>{
                                         {LogType::Error, "Cannot connect 'n0.in' to 'n19999.out', it would "
                                                          "create a cycle."}}));
            EXPECT_LE(batch.figures().steps, 64 * walk);
        } else {
            EXPECT_TRUE(refused.empty());
            EXPECT_TRUE(log.entries().empty()) << log.all();
            EXPECT_LE(batch.figures().steps, 2 * walk);
        }
        EXPECT_EQ(batch.figures().links, static_cast<std::uint64_t>(ring ? length : length - 1));
        EXPECT_EQ(input(length - 1)->output(), output(length - 2));
        for (int i = 0; i < length; ++i)
            input(i)->disconnect();
    }
}

// Refused, a link that replaced another gives the input back the one it
// had: its output, or its node.
TEST_F(Links, ARefusedLinkGivesTheInputBackWhatItHad)
{
    make(4);
    ASSERT_TRUE(input(1)->connect(output(0)));      // n1 reads n0
    ASSERT_TRUE(input(1, "ref")->setNode(nodes[3])); // and refers to n3
    LogCapture log;
    LinkBatch batch;
    ASSERT_TRUE(batch.connect(input(2), output(1)));          // n2 reads n1
    ASSERT_TRUE(batch.connect(input(1), output(2)));          // n1 reads n2: closes
    ASSERT_TRUE(batch.setNode(input(1, "ref"), nodes[2]));    // n1 refers to n2: closes too
    std::vector<LinkBatch::Refused> const refused = batch.finish();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].input, input(1));
    EXPECT_EQ(refused[0].output, output(2));
    EXPECT_EQ(refused[1].input, input(1, "ref"));
    EXPECT_EQ(refused[1].node, nodes[2]);
    EXPECT_EQ(input(1)->output(), output(0));
    ifc::INode* referred = nullptr;
    EXPECT_TRUE(input(1, "ref")->getNode(referred, false, nullptr));
    EXPECT_EQ(referred, nodes[3]);
    EXPECT_EQ(input(2)->output(), output(1));
    EXPECT_EQ(log.entries(),
              (std::vector<LogCapture::Entry>{{LogType::Error, "Cannot connect 'n1.in' to 'n2.out', it would create a cycle."},
                                              {LogType::Error, "Cannot assign 'n2' to 'n1.ref', as it would create a cycle."}}));
    input(1)->disconnect();
    input(2)->disconnect();
    input(1, "ref")->setNode(nullptr);
}

// Past the budget of walking steps, the links of a cyclic part still
// undecided are all refused, with one error that says why.
TEST_F(Links, PastTheBudgetTheLinksLeftAreRefusedWithOneError)
{
    make(6);
    LogCapture log;
    LinkBatch batch;
    for (int i = 1; i < 5; ++i) {
        ASSERT_TRUE(batch.connect(input(i), output(i - 1)));
    }
    ASSERT_TRUE(batch.connect(input(0), output(4)));
    ASSERT_TRUE(batch.connect(input(5), output(4))); // beside the ring: always made
    std::vector<LinkBatch::Refused> const refused = batch.finish(0);
    EXPECT_EQ(refused.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(input(i)->output(), nullptr) << i;
    EXPECT_EQ(input(5)->output(), output(4));
    EXPECT_EQ(log.entries(),
              (std::vector<LogCapture::Entry>{{LogType::Error, "Too many cycles among 5 connected nodes to check: 5 of "
                                                               "their connections and node references are not made, "
                                                               "the first 'n1.in' to 'n0.out'."}}));
    input(5)->disconnect();
}

} // namespace
