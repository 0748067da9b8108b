// The city presets and the reactions that keep a node's city and
// coordinates consistent, for the three node types that carry them: the
// location node and the sky dome of the core definitions, and a solar
// context declared here.

#include "nodes/location/city_presets.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include <cmath>
#include <string>
#include <vector>

extern "C" bool queltCoreNodesLinked();

namespace {

using namespace core_nodes_test;

// Types parsed here belong to no library and bind no procedures: for them
// the test runs the reaction itself after each change, as the node's change
// handling would, with the procedure each type's name would bind. The type
// carries the place inputs and two others that are no place.
std::string const kPlaceInputs = R"("inputs": {
    "hour": { "type": "uint", "value": 16 },
    "city": { "type": "string", "value": "Barcelona", "enum": { "values": "city_enumValues" } },
    "latitude": { "type": "real", "value": 41.3870165, "min": -90, "max": 90 },
    "longitude": { "type": "real", "value": 2.170094, "min": -180, "max": 180 },
    "rotation": { "type": "real", "value": 0 }
})";
std::string const kPlaceTypes = R"({ "sunPlaced": { "bases": [ "solarContext" ], )" + kPlaceInputs + " } }";

// Latitudes whose distance from Barcelona's is the double just below and
// just above 0.001.
double const kHairInside = 41.3870165 + 0.001;
double const kHairOutside = std::nextafter(41.3870165 + 0.001, 90.0);

struct PlaceType {
    char const* type;
    ifc::NodeChangedProc changed;
};

class CityPresets : public CoreNodes, public ::testing::WithParamInterface<PlaceType> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        CoreNodes::SetUp();
        ASSERT_TRUE(scene->parseDefs(String(kPlaceTypes.c_str())));
        node = make(GetParam().type);
        if (GetParam().type == std::string("location")) {
            EXPECT_EQ(node->fnNodeChanged(), &locationChanged); // bound by name
        }
        scene->enableUndo();
    }

    void set(char const* input, double value)
    {
        in(node, input)->setReal(value);
        react(input);
    }

    void set(char const* input, char const* value)
    {
        in(node, input)->setString(String(value));
        react(input);
    }

    void react(char const* input)
    {
        if (!node->fnNodeChanged())
            GetParam().changed(in(node, input));
    }

    double stored(char const* input)
    {
        double value = std::nan("");
        EXPECT_TRUE(in(node, input)->getReal(value, false, nullptr)) << input;
        return value;
    }

    std::string city()
    {
        String value;
        EXPECT_TRUE(in(node, "city")->getString(value, false, nullptr));
        return str(value);
    }

    impl::Node* node = nullptr;
};

TEST_P(CityPresets, ChoosingACityWritesItsCoordinatesUndoably)
{
    set("city", "Madrid");
    EXPECT_EQ(stored("latitude"), 40.41539);
    EXPECT_EQ(stored("longitude"), -3.707425);
    EXPECT_EQ(city(), "Madrid");

    // The writes are ordinary input changes. Where the reaction runs from
    // the node's own change handling (the location type), the scene keeps
    // a change and what its reaction writes as one undo step; where the
    // test runs it, each write is a step of its own.
    bool const bound = node->fnNodeChanged() != nullptr;
    ASSERT_TRUE(scene->undo(bound ? 1 : 2));
    EXPECT_EQ(stored("latitude"), 41.3870165);
    EXPECT_EQ(stored("longitude"), 2.170094);
    EXPECT_EQ(city(), bound ? "Barcelona" : "Madrid");
}

TEST_P(CityPresets, WritesOnlyWhatIsFurtherThanTheTolerance)
{
    struct Case {
        double latitude, longitude;
        char const* chosen;
        double expectedLatitude, expectedLongitude;
    };
    Case const cases[] = {
        // Within 0.001 of Barcelona: nothing is written.
        {41.3875, 2.1705, "Barcelona", 41.3875, 2.1705},
        // 0.001 is no difference of doubles this far from 0: the nearest
        // ones below and above it.
        {kHairInside, 2.170094, "Barcelona", kHairInside, 2.170094},
        {kHairOutside, 2.170094, "Barcelona", 41.3870165, 2.170094},
        // Further on one coordinate only: that one is written.
        {41.3870165, 2.2, "Barcelona", 41.3870165, 2.170094},
        // "Custom" and names outside the table (case counts) write nothing.
        {10, 20, "Custom", 10, 20},
        {10, 20, "barcelona", 10, 20},
        {10, 20, "Paris", 10, 20},
        {10, 20, "", 10, 20},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.chosen);
        set("city", "Custom");
        set("latitude", c.latitude);
        set("longitude", c.longitude);
        set("city", c.chosen);
        EXPECT_EQ(stored("latitude"), c.expectedLatitude);
        EXPECT_EQ(stored("longitude"), c.expectedLongitude);
    }
}

TEST_P(CityPresets, EditedCoordinatesSelectTheCityTheyMatch)
{
    set("city", "Custom");
    set("longitude", -93.265);
    EXPECT_EQ(city(), "Custom");
    set("latitude", 44.978);
    EXPECT_EQ(city(), "Minneapolis");
    set("latitude", 45);
    EXPECT_EQ(city(), "Custom");

    // Matching wants both closer than the tolerance.
    set("longitude", 2.170094);
    set("latitude", kHairOutside);
    EXPECT_EQ(city(), "Custom");
    set("latitude", kHairInside);
    EXPECT_EQ(city(), "Barcelona");

    // A matching edit when the city already names the match writes nothing.
    std::size_t const steps = scene->undoList().size();
    set("longitude", 2.1701);
    EXPECT_EQ(city(), "Barcelona");
    EXPECT_EQ(scene->undoList().size(), steps + 1); // the edit itself only
}

TEST_P(CityPresets, OtherInputsWriteNothing)
{
    set("city", "Custom");
    std::size_t const steps = scene->undoList().size();
    if (in(node, "hour")) {
        in(node, "hour")->setUInt(9);
        react("hour");
        set("rotation", 30);
        EXPECT_EQ(scene->undoList().size(), steps + 2);
    }
    EXPECT_EQ(city(), "Custom");
    EXPECT_EQ(stored("latitude"), 41.3870165);
}

INSTANTIATE_TEST_SUITE_P(PlaceTypes, CityPresets,
                         ::testing::Values(PlaceType{"location", &locationChanged}, PlaceType{"skyDome", &skyDomeChanged},
                                           PlaceType{"sunPlaced", &solarContextChanged}),
                         [](auto const& info) { return std::string(info.param.type); });

TEST(CityEnumValues, ReplacesTheListByTheFourNames)
{
    tq::StringVector values{String("stale"), String("items")};
    city_enumValues(&values);
    std::vector<std::string> names;
    for (String const& name : values)
        names.push_back(str(name));
    EXPECT_EQ(names, (std::vector<std::string>{"Custom", "Barcelona", "Madrid", "Minneapolis"}));
    city_enumValues(nullptr);
}

TEST(CityReactions, IgnoreAMissingInputOrNode)
{
    EXPECT_TRUE(locationChanged(nullptr));
    EXPECT_TRUE(solarContextChanged(nullptr));
    EXPECT_TRUE(skyDomeChanged(nullptr));
}

} // namespace
