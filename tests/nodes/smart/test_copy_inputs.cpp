// copyInputs and assignInput: a hidden input takes the value and exactly
// the connection of the input it is given.

#include "nodes/smart/copy_inputs.h"
#include "tests/nodes/smart/smart_fixture.h"

namespace {

using namespace smart_test;

// Checks how values and links pass from one node's inputs to another's, using two node types
// defined in this text. "kinds" has one input for each value type, plus an object and an object
// array. "otherKinds" shares the names "r" and "s" with it, but there "r" is an int, so just "s"
// matches in type. The tests compare inputs as snapshot text, which shows value and connection
// together.
constexpr char const* kKinds = R"({
    "kinds": {
        "inputs": {
            "b": { "type": "bool" }, "i": { "type": "int" }, "u": { "type": "uint" }, "r": { "type": "real" },
            "v2": { "type": "vec2" }, "v3": { "type": "vec3" }, "v4": { "type": "vec4" },
            "p2": { "type": "pos2" }, "p3": { "type": "pos3" }, "q": { "type": "quat" }, "c": { "type": "rgba" },
            "m3": { "type": "mat3" }, "m4": { "type": "mat4" }, "s": { "type": "string" }, "n": { "type": "node" },
            "buf": { "type": "float[]" },
            "list": { "type": "object[]", "inputs": { "x": { "type": "real" } } },
            "group": { "type": "object", "inputs": { "x": { "type": "real" } } }
        },
        "outputs": { "outValue": { "type": "real" } }
    },
    "otherKinds": { "inputs": { "r": { "type": "int" }, "s": { "type": "string" } } }
})";

class CopyInputs : public SmartScene {
protected:
    void SetUp() override
    {
        SmartScene::SetUp();
        // Has to come after the base SetUp and before the first make, which needs the "kinds"
        // type.
        ASSERT_TRUE(scene.parseDefs(String(kKinds)));
        from = make("kinds", "from");
        to = make("kinds", "to");
    }

    // Gives every input a value that differs from a new node's, so an input that was not copied
    // shows up. It also adds a "picked" node to the scene and one element to "list".
    void fill(Node node)
    {
        node["b"].setBool(true);
        node["i"].setInt(-7);
        node["u"].setUInt(7);
        node["r"].setReal(0.25);
        node["v2"].setVec2({1, 2});
        node["v3"].setVec3({1, 2, 3});
        node["v4"].setVec4({1, 2, 3, 4});
        node["p2"].setPos2({5, 6});
        node["p3"].setPos3({5, 6, 7});
        node["q"].setQuat({0, 0.6, 0, 0.8});
        node["c"].setRgba({0.1, 0.2, 0.3, 0.4});
        tq::math::Mat3d m3{};
        m3.m[1] = 2;
        node["m3"].setMat3(m3);
        tq::math::Mat4d m4{};
        m4.m[12] = 9;
        node["m4"].setMat4(m4);
        node["s"].setString(String("text"));
        node["n"].setNode(make("checker", "picked"));
        float texels[] = {1.5f, 2.5f};
        node["buf"].setBuffer(tq::BufRef{texels, tq::DataType::Float, 2, 0, 0, false});
        node["list"].appendElement()["x"].setReal(3);
        node["group"]["x"].setReal(4);
    }

    static std::string text(Node const& node, char const* input)
    {
        return network_snapshot::describe(node.input(String(input)));
    }

    Node from, to;
};

TEST_F(CopyInputs, EveryValueKindIsCopiedArraysAndObjectsAreNot)
{
    fill(from);
    // The target's own element count is the reference; the assertion after it makes sure the
    // source differs, or the later check would prove nothing.
    unsigned long long const elements = to["list"].inputCount();
    ASSERT_NE(from["list"].inputCount(), elements);
    copyInputs(from, to);
    for (char const* name : {"b", "i", "u", "r", "v2", "v3", "v4", "p2", "p3", "q", "c", "m3", "m4", "s", "n", "buf"})
        EXPECT_EQ(text(to, name), text(from, name)) << name;
    EXPECT_EQ(to["list"].inputCount(), elements);
    EXPECT_EQ(to["group"]["x"].asReal(), 0.0);
}

// "r" is real on the source and int here, so 5 survives instead of being converted from 0.25,
// while "s" is still copied.
TEST_F(CopyInputs, AnInputOfAnotherTypeOnTheTargetIsSkipped)
{
    fill(from);
    Node other = make("otherKinds", "other");
    other["r"].setInt(5);
    copyInputs(from, other);
    EXPECT_EQ(other["r"].asInt(), 5);
    EXPECT_STREQ(other["s"].asString().buf(), "text");
}

TEST_F(CopyInputs, TheSameNodeOrInputChangesNothing)
{
    Node source = make("kinds", "source");
    source["r"].setReal(2);
    connect(from["r"], source, "outValue");
    // Stored under the live link, so a self-copy that dropped the link or rewrote the value would
    // change the text.
    from["r"].setReal(0.5);
    copyInputs(from, from);
    assignInput(from["r"], from["r"]);
    EXPECT_EQ(text(from, "r"), "0.5 <- source.outValue");
}

TEST_F(CopyInputs, TheTargetTakesTheSourceConnectionOrLosesItsOwn)
{
    Node source = make("number", "num");
    source["value"].setReal(0.75);
    connect(from["r"], source, "outValue");
    // The target links to num itself, not to "from", and stores 0.75, the value read through that
    // link.
    assignInput(to["r"], from["r"]);
    EXPECT_EQ(text(to, "r"), "0.75 <- num.outValue") << "the value read through the connection";

    // With the source unlinked, the target must drop its old link too, or num would go on driving
    // it.
    from["r"].disconnect();
    from["r"].setReal(0.125);
    assignInput(to["r"], from["r"]);
    EXPECT_EQ(text(to, "r"), "0.125");
}

} // namespace
