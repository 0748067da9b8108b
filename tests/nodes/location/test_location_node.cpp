// The "location" node on the real core definitions: the offset computed at
// Prep from the coordinates (a connected one evaluated there, without a
// context), and what Eval answers before, after and beside a Prep.

#include "nodes/location/location_node.h"
#include "nodes/location/utc_offset.h"

#include "tests/nodes/values/core_nodes_fixture.h"

extern "C" bool queltCoreNodesLinked();

namespace {

using namespace core_nodes_test;

double stored(ifc::INode* node, char const* input)
{
    double value = std::nan("");
    EXPECT_TRUE(in(node, input)->getReal(value, false, nullptr)) << input;
    return value;
}

// Asks for the link marker, as the engine does, so that the location type
// binds its own procedures by name.
class LocationNode : public CoreNodes {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        CoreNodes::SetUp();
    }
};

TEST_F(LocationNode, TheDefaultsAreBarcelonaAtPlusOne)
{
    impl::Node* node = make("location");
    String city;
    ASSERT_TRUE(in(node, "city")->getString(city, false, nullptr));
    EXPECT_EQ(str(city), "Barcelona");
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(real(node, "outUtcOffset"), 1.0);
    EXPECT_EQ(real(node, "outUtcOffset"), tq::utcoffset::lookup(41.3870165, 2.170094));

    // The city alone decides nothing: only the coordinates do.
    in(node, "city")->setString(String("Minneapolis"));
    in(node, "latitude")->setReal(28.6);
    in(node, "longitude")->setReal(77.2);
    EXPECT_EQ(real(node, "outUtcOffset"), 1.0); // until the next Prep
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(real(node, "outUtcOffset"), 5.5);
}

TEST_F(LocationNode, EvalBeforeAnyPrepGivesZero)
{
    impl::Node* node = make("location");
    EXPECT_EQ(real(node, "outUtcOffset"), 0.0);
}

TEST_F(LocationNode, AConnectedLatitudeIsEvaluatedAtPrepWithoutAContext)
{
    impl::Node* node = make("location");
    impl::Node* source = make("number", "latitudeSource");
    in(source, "value")->setReal(28.6);
    ASSERT_TRUE(source->nodePrep());
    in(node, "latitude")->setReal(41.0); // the stored value, not used
    in(node, "longitude")->setReal(77.2);
    ASSERT_TRUE(in(node, "latitude")->connect(out(source, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(real(node, "outUtcOffset"), 5.5);
    EXPECT_EQ(stored(node, "latitude"), 41.0); // the record keeps the stored value

    // Fixed until the next Prep, whatever the source does meanwhile.
    in(source, "value")->setReal(41.0);
    ASSERT_TRUE(source->nodePrep());
    EXPECT_EQ(real(node, "outUtcOffset"), 5.5);
}

TEST_F(LocationNode, AFailedPrepKeepsThePreviousOffset)
{
    impl::Node* node = make("location");
    ASSERT_TRUE(node->nodePrep());
    ASSERT_EQ(real(node, "outUtcOffset"), 1.0);

    // Init binds again into the same record; without "longitude" it fails
    // there, and Prep then stops at the unbound record.
    in(node, "latitude")->setReal(28.6);
    ASSERT_TRUE(node->removeInputNamed(String("longitude")));
    void* data = node->data();
    LogCapture log;
    EXPECT_FALSE(locationInit(node, &data));
    EXPECT_EQ(data, node->data());
    EXPECT_FALSE(locationPrep(node, data));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Cannot prep 'longitude' due to null input."));
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for longitude"));
    EXPECT_EQ(real(node, "outUtcOffset"), 1.0);
}

TEST_F(LocationNode, OnlyItsOwnOutputWithSomewhereToWriteIsAnswered)
{
    impl::Node* node = make("location");
    impl::Node* other = make("number", "other");
    ASSERT_TRUE(node->nodePrep());

    double value = -7.0;
    EvalCtx own = asking(out(node, "outUtcOffset"), node);
    EXPECT_TRUE(locationEval(&own, &value));
    EXPECT_EQ(value, 1.0);

    value = -7.0;
    EvalCtx foreign = asking(out(other, "outValue"), node);
    EXPECT_FALSE(locationEval(&foreign, &value));
    EXPECT_EQ(value, -7.0);
    EXPECT_FALSE(locationEval(&own, nullptr));
    EXPECT_FALSE(locationEval(nullptr, &value));
    EvalCtx noData = asking(out(node, "outUtcOffset"), nullptr);
    EXPECT_FALSE(locationEval(&noData, &value));
    EXPECT_EQ(value, -7.0);
}

} // namespace
