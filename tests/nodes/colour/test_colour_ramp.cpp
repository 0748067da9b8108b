// The "colorRamp" node: the three modes between two stops and at the ends,
// stops out of order and at one position, no stop and one, the mode compared
// exactly, and the stop table made anew by Init and Prep.

#include "nodes/colour/colour_operators.h"

#include "tests/nodes/colour/colour_nodes_fixture.h"

namespace {

using namespace colour_test;

Rgbad const kRed{1, 0, 0, 1};
Rgbad const kGreen{0, 1, 0, 1};
Rgbad const kBlue{0, 0, 1, 1};
Rgbad const kWhite{1, 1, 1, 1};

class ColorRamp : public ColourNodes {
protected:
    struct Stop {
        Rgbad color;
        double position;
    };

    impl::Node* ramp(std::vector<Stop> const& stops, char const* mode, char const* name = "ramp")
    {
        impl::Node* node = make("colorRamp", name);
        setStops(node, stops);
        in(node, "mode")->setString(String(mode));
        EXPECT_TRUE(node->nodePrep());
        return node;
    }

    static void setStops(impl::Node* node, std::vector<Stop> const& stops)
    {
        std::vector<ifc::IInput*> const e = elements(node, "stops", stops.size());
        for (std::size_t i = 0; i < stops.size(); ++i) {
            EXPECT_TRUE(member(e[i], "color")->setRgba(stops[i].color));
            EXPECT_TRUE(member(e[i], "position")->setReal(stops[i].position));
        }
    }

    // The colour at the value, set as the stored value.
    static Rgbad at(impl::Node* node, double value)
    {
        in(node, "value")->setReal(value);
        EXPECT_TRUE(node->nodePrep());
        return rgba(node);
    }
};

Rgbad blend(Rgbad const& a, Rgbad const& b, double wb)
{
    Rgbad r{};
    for (int i = 0; i < 4; ++i)
        r[i] = (1.0 - wb) * a[i] + wb * b[i];
    return r;
}

TEST_F(ColorRamp, ModesBetweenAndBeyondTwoStops)
{
    struct Case {
        char const* mode;
        double value;
        Rgbad colour;
    };
    Case const cases[] = {
        {"linear", 0.5, Rgbad{0.5, 0, 0.5, 1}},
        {"linear", 0.375, Rgbad{0.75, 0, 0.25, 1}},
        {"linear", 0.0, kRed},
        {"linear", -3.0, kRed},
        {"linear", 0.25, kRed},
        {"linear", 0.75, kBlue},
        {"linear", 1.0, kBlue},
        {"closest", 0.5, kRed}, // equal distances take the lower stop
        {"closest", 0.51, kBlue},
        {"closest", 0.1, kRed},
        {"closest", 2.0, kBlue},
        {"smoothStep", 0.375, blend(kRed, kBlue, 0.15625)},
        {"smoothStep", 0.5, blend(kRed, kBlue, 0.5)},
        {"smoothStep", 1.0, kBlue},
        // Any other text, the mode in another letter case too, is linear.
        {"SmoothStep", 0.375, Rgbad{0.75, 0, 0.25, 1}},
        {"cubic", 0.375, Rgbad{0.75, 0, 0.25, 1}},
    };
    // In array order and the other way round: the ramp sorts them.
    for (bool reversed : {false, true}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mode << " at " << c.value << (reversed ? ", reversed" : ""));
            std::vector<Stop> stops = {{kRed, 0.25}, {kBlue, 0.75}};
            if (reversed)
                std::swap(stops[0], stops[1]);
            impl::Node* node = ramp(stops, c.mode);
            EXPECT_TRUE(sameColour(at(node, c.value), c.colour, 1e-15));
            scene->removeNode(node);
        }
    }
}

// Three stops take the general lookup: the segment around the value, the
// colour of the last stop beyond it.
TEST_F(ColorRamp, ThreeStopsFindTheirSegment)
{
    struct Case {
        char const* mode;
        double value;
        Rgbad colour;
    };
    Case const cases[] = {
        {"linear", 0.5, kGreen},       {"closest", 0.5, kGreen},      {"smoothStep", 0.5, kGreen},
        {"linear", 0.25, blend(kRed, kGreen, 0.5)},                   {"linear", 0.875, blend(kGreen, kBlue, 0.75)},
        {"smoothStep", 0.125, blend(kRed, kGreen, 0.15625)},          {"closest", 0.74, kGreen},
        {"closest", 0.76, kBlue},      {"linear", 1.5, kBlue},        {"smoothStep", -1.0, kRed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " at " << c.value);
        impl::Node* node = ramp({{kBlue, 1.0}, {kRed, 0.0}, {kGreen, 0.5}}, c.mode);
        EXPECT_TRUE(sameColour(at(node, c.value), c.colour, 1e-15));
        scene->removeNode(node);
    }
}

// Two stops at one position keep their array order: a value there takes the
// first of them, one just above starts from the second.
TEST_F(ColorRamp, StopsAtOnePositionKeepTheArrayOrder)
{
    impl::Node* node = ramp({{kWhite, 1.0}, {kGreen, 0.5}, {kBlue, 0.5}, {kRed, 0.0}}, "linear");
    EXPECT_TRUE(sameColour(at(node, 0.5), blend(kRed, kGreen, 1.0), 1e-15));
    EXPECT_TRUE(sameColour(at(node, 0.75), blend(kBlue, kWhite, 0.5), 1e-15));
    ASSERT_TRUE(in(node, "mode")->setString(String("closest")));
    EXPECT_TRUE(sameColour(at(node, 0.5), kGreen));
    EXPECT_TRUE(sameColour(at(node, 0.5000001), kBlue));
}

TEST_F(ColorRamp, NoStopIsOpaqueBlackAndOneStopIsEverywhere)
{
    impl::Node* none = ramp({}, "linear", "none");
    impl::Node* one = ramp({{Rgbad{0.2, 0.4, 0.6, 0.8}, 0.7}, }, "smoothStep", "one");
    for (double value : {-1.0, 0.0, 0.7, 1.0, 5.0}) {
        EXPECT_TRUE(sameColour(at(none, value), Rgbad{0, 0, 0, 1})) << value;
        EXPECT_TRUE(sameColour(at(one, value), Rgbad{0.2, 0.4, 0.6, 0.8})) << value;
    }
}

// A value connected to another node is read at every Eval; a stop colour
// connected too, while a connected position counts as it was at Prep.
TEST_F(ColorRamp, ConnectedValueAndColourAreReadLive)
{
    impl::Node* node = ramp({{kRed, 0.0}, {kBlue, 1.0}}, "linear");
    impl::Node* value = number(0.25, "value");
    ASSERT_TRUE(in(node, "value")->connect(out(value, "outValue")));
    impl::Node* source = ramp({{Rgbad{0, 1, 0, 1}, 0.0}}, "linear", "source");
    std::vector<ifc::IInput*> const e = elements(node, "stops", 2);
    ASSERT_TRUE(member(e[1], "color")->connect(out(source, "outColor")));
    impl::Node* position = number(1.0, "position");
    ASSERT_TRUE(member(e[1], "position")->connect(out(position, "outValue")));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(sameColour(rgba(node), Rgbad{0.75, 0.25, 0, 1}));
    in(value, "value")->setReal(0.5);
    ASSERT_TRUE(value->nodePrep());
    in(position, "value")->setReal(0.5);
    ASSERT_TRUE(position->nodePrep());
    EXPECT_TRUE(sameColour(rgba(node), Rgbad{0.5, 0.5, 0, 1}));
}

// A second Init empties the stop table with the colour records it points
// into; an Eval before the next Prep reads no freed record.
TEST_F(ColorRamp, EvalAfterASecondInitIsSafe)
{
    impl::Node* node = ramp({{kRed, 0.0}, {kBlue, 1.0}, {kGreen, 0.5}}, "linear");
    EXPECT_TRUE(sameColour(at(node, 0.25), blend(kRed, kGreen, 0.5)));
    ASSERT_TRUE(node->nodeInit());
    EXPECT_TRUE(sameColour(rgba(node), Rgbad{0, 0, 0, 1}));
    setStops(node, {{kWhite, 0.0}});
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(sameColour(rgba(node), kWhite));
}

TEST_F(ColorRamp, StopColourThatCannotBeBoundStaysAsZero)
{
    impl::Node* node = ramp({{kRed, 0.0}, {kBlue, 1.0}}, "linear");
    ASSERT_TRUE(elements(node, "stops", 2)[1]->removeInputNamed(String("color")));
    LogCapture log;
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, "Wrong type for 'ramp.stops[1].color'")) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot prep 'ramp.stops[1].color' due to null input.")) << log.dump();
    EXPECT_EQ(log.count(tq::LogType::Warning), 0u) << log.dump();
    EXPECT_TRUE(sameColour(at(node, 0.5), Rgbad{0.5, 0, 0, 0.5}));
}

} // namespace
