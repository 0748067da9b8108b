// Connections from both ends: the type table with each side's messages, the
// refusals (same node, other scene, cycle), the bookkeeping and notification
// of a reconnection, and disabled connections with their undo texts.

#include "tests/quelt_sdk/model_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace model_test;

// The result serves both as the failure label and as part of the expected log text, so the type
// names in the messages are compared with the library's own spelling.
char const* typeName(AttrType t)
{
    return impl::attrTypeName(t);
}

// There is no range check; the table test passes 0 to 18 and turns the number straight into the
// enumerator.
AttrType typeAt(unsigned i)
{
    return static_cast<AttrType>(i);
}

// Which input types each output type may feed besides its own, as the
// connection rules list them.
bool allowedByRules(AttrType from, AttrType to)
{
    using A = AttrType;
    // Equality is tested before the sets, so types that appear in no set, such as String or
    // Buffer, still connect to their own kind and to nothing else.
    if (from == to)
        return true;
    static std::set<A> const scalarTargets{A::Bool, A::Int, A::UInt, A::Real};
    // Real reaches the vector types but not Bool, so the relation is not symmetric: Bool -> Real
    // is allowed by the set above, Real -> Bool is refused here.
    static std::set<A> const realTargets{A::Int, A::UInt, A::Real, A::Vec2, A::Vec3,
                                         A::Vec4, A::Pos2, A::Pos3, A::Quat, A::Rgba};
    static std::set<A> const vectors{A::Vec2, A::Vec3, A::Vec4, A::Pos2, A::Pos3, A::Quat, A::Rgba};
    static std::set<A> const matrices{A::Mat3, A::Mat4};
    switch (from) {
    case A::Bool:
    case A::Int:
    case A::UInt: return scalarTargets.count(to) != 0;
    case A::Real: return realTargets.count(to) != 0;
    case A::Mat3:
    case A::Mat4: return matrices.count(to) != 0;
    // This branch takes the vector sources as well as the types without conversions, hence the
    // test on both ends. Vec2 -> Rgba is allowed; Vec2 -> String fails on the second count and
    // String -> Vec2 on the first.
    default: return vectors.count(from) != 0 && vectors.count(to) != 0;
    }
}

// Two fresh nodes, an output of the given type on the first and an input of
// the given type on the second.
struct Pair {
    Pair(AttrType outputType, AttrType inputType, ifc::IScene* scene = nullptr)
        : src(newNode("value", "src", scene)), dst(newNode("t", "dst", scene))
    {
        // A buffer output is built from an element type instead of an AttrType, so it needs the
        // other constructor; Float is the element type used for the table's Buffer row.
        output = outputType == AttrType::Buffer ? new impl::Output(src.get(), String("out"), DataType::Float)
                                                : new impl::Output(src.get(), String("out"), outputType);
        // The input is made through its node, which keeps the reference to it. Pair therefore
        // releases the output in its destructor but never the input.
        input = dst->createInput(String("in"), inputType);
    }
    ~Pair()
    {
        // The link goes first, while both ends still exist: this body runs before the members src
        // and dst are destroyed. It also runs for refused pairs, where there is no link to cut.
        input->disconnect();
        output->decRef();
    }
    Owned<impl::Node> src;
    Owned<impl::Node> dst;
    impl::Output* output;
    ifc::IInput* input;
};

TEST(ConnectTypes, TableFromBothSidesWithEachSidesMessage)
{
    LogCapture quietConstruction; // unsupported output types announce themselves
    // Outputs start at 0, the Null type, but inputs start at 1. A Null input takes over the
    // output's type when connected from its own side, which does not fit a fixed table and has its
    // own test below.
    for (unsigned o = 0; o <= 18; ++o) {
        for (unsigned i = 1; i <= 18; ++i) {
            AttrType const from = typeAt(o);
            AttrType const to = typeAt(i);
            bool const expected = allowedByRules(from, to);
            std::string const what = std::string(typeName(from)) + " -> " + typeName(to);
            // The bare type rule is checked first, then the same answer is demanded from the input
            // and from the output, so a failure shows whether the rule or one of the two ends
            // disagrees.
            EXPECT_EQ(impl::connectionTypesMatch(from, to), expected) << what;
            {
                Pair p(from, to);
                EXPECT_EQ(p.input->canConnect(p.output), expected) << what;
                // The capture starts after canConnect, so the message looked for below has to come
                // from connect itself.
                LogCapture log;
                EXPECT_EQ(p.input->connect(p.output), expected) << what;
                // On a refused pair this also checks that the failed attempt left no link behind
                // on the output.
                EXPECT_EQ(p.output->connectedTo(p.input), expected) << what;
                if (!expected) {
                    // The input is named first whichever end was asked. For Real -> Bool the text
                    // is "Cannot connect Bool 'dst.in' to Real 'src.out', they have incompatible
                    // types."; the output's version differs in its ending after 'src.out'.
                    EXPECT_TRUE(log.has(LogType::Error, std::string("Cannot connect ") + typeName(to) +
                                                            " 'dst.in' to " + typeName(from) +
                                                            " 'src.out', they have incompatible types."))
                        << what << "\n" << log.dump();
                }
            }
            {
                // A fresh pair is needed for the other direction. On the first one an allowed
                // connection already exists, and connecting the same output again returns true
                // without doing anything.
                Pair p(from, to);
                EXPECT_EQ(p.output->canConnect(p.input), expected) << what;
                LogCapture log;
                EXPECT_EQ(p.output->connect(p.input), expected) << what;
                EXPECT_EQ(p.input->output(), expected ? p.output : nullptr) << what;
                if (!expected) {
                    EXPECT_TRUE(log.has(LogType::Error, std::string("Cannot connect ") + typeName(to) +
                                                            " 'dst.in' to " + typeName(from) +
                                                            " 'src.out': incompatible types."))
                        << what << "\n" << log.dump();
                }
            }
        }
    }
}

TEST(ConnectTypes, BuffersOfDifferentElementTypesConnect)
{
    Owned<impl::Node> src(newNode("value", "src"));
    Owned<impl::Node> dst(newNode("t", "dst"));
    ifc::IOutput* output = src->createOutput(String("out"), DataType::Float);
    ifc::IInput* input = dst->createInput(String("in"), AttrType::Buffer);
    // The element type is written straight into the input's value, and the assertion after it
    // makes sure the two ends really differ, Float against Double. The connection is still
    // accepted because both are of type Buffer.
    in(input)->m_value.payload.buffer.type = DataType::Double;
    ASSERT_TRUE(input->isBuffer(DataType::Double));
    EXPECT_TRUE(input->connect(output));
}

TEST(ConnectTypes, AnUntypedInputTakesTheTypeFromTheInputSideOnly)
{
    {
        // Asked from its own side, the Null input becomes Vec3 and the types then match. Asked
        // from the output's side it stays Null, and Null against Vec3 is refused as incompatible.
        Pair p(AttrType::Vec3, AttrType::Null);
        EXPECT_TRUE(p.input->connect(p.output));
        EXPECT_EQ(p.input->type(), AttrType::Vec3);
    }
    {
        Pair p(AttrType::Vec3, AttrType::Null);
        LogCapture log;
        EXPECT_FALSE(p.output->connect(p.input));
        EXPECT_TRUE(log.has(LogType::Error, "Cannot connect Null 'dst.in' to Vec3 'src.out': incompatible types."));
        EXPECT_EQ(p.input->type(), AttrType::Null);
    }
    {
        // Refused for another reason, the input keeps the type it took.
        Pair p(AttrType::Real, AttrType::Null);
        // The link from dst.out to src.back makes src depend on dst, so connecting src.out to
        // dst.in would close a cycle. The type is taken over before that check and is not put back
        // when it fails: Null has become Real.
        ifc::IInput* back = p.src->createInput(String("back"), AttrType::Real);
        ifc::IOutput* dstOut = p.dst->createOutput(String("out"), AttrType::Real);
        ASSERT_TRUE(back->connect(dstOut));
        LogCapture log;
        EXPECT_FALSE(p.input->connect(p.output));
        EXPECT_EQ(p.input->type(), AttrType::Real);
        // Pair's destructor disconnects only its own input, so this extra link is cut here.
        back->disconnect();
    }
}

// ---- Refusals --------------------------------------------------------------------------------------------

TEST(ConnectRefusals, SameNodeIsRefusedWithoutAMessage)
{
    // Both ends are Real and belong to one node, so the shared node is the only ground for
    // refusal. Unlike the type, scene and cycle refusals, this one must leave the log empty from
    // either end.
    Owned<impl::Node> n(newNode("value", "n"));
    ifc::IOutput* output = n->createOutput(String("out"), AttrType::Real);
    ifc::IInput* input = n->createInput(String("in"), AttrType::Real);
    LogCapture log;
    EXPECT_FALSE(input->canConnect(output));
    EXPECT_FALSE(input->connect(output));
    EXPECT_FALSE(output->connect(input));
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST(ConnectRefusals, OtherSceneIsRefusedWithEachSidesMessage)
{
    // Each node lives in its own scene while both attributes are Real, so nothing but the scenes
    // can cause the refusal.
    TestScene a;
    TestScene b;
    Owned<impl::Node> src(newNode("value", "src", a.get()));
    Owned<impl::Node> dst(newNode("t", "dst", b.get()));
    ifc::IOutput* output = src->createOutput(String("out"), AttrType::Real);
    ifc::IInput* input = dst->createInput(String("in"), AttrType::Real);
    LogCapture log;
    EXPECT_FALSE(input->canConnect(output));
    EXPECT_FALSE(input->connect(output));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot connect Real 'dst.in' to Real 'src.out', they are in different scenes."));
    EXPECT_FALSE(output->connect(input));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot connect Real 'dst.in' to Real 'src.out': different scenes."));
}

TEST(ConnectRefusals, CyclesAreRefusedWithEachSidesMessage)
{
    Owned<impl::Node> a(newNode("value", "a"));
    Owned<impl::Node> b(newNode("value", "b"));
    Owned<impl::Node> c(newNode("value", "c"));
    // a feeds b, b feeds c; c may not feed a.
    ASSERT_TRUE(b->createInput(String("in"), AttrType::Real)->connect(a->createOutput(String("out"), AttrType::Real)));
    ASSERT_TRUE(c->createInput(String("in"), AttrType::Real)->connect(b->createOutput(String("out"), AttrType::Real)));
    // The two free ends are created once the chain a -> b -> c stands. Linking c.out to a.in would
    // make a depend on itself through two other nodes, so the check has to follow the chain
    // further than the direct neighbour.
    ifc::IOutput* cOut = c->createOutput(String("out"), AttrType::Real);
    ifc::IInput* aIn = a->createInput(String("in"), AttrType::Real);

    LogCapture log;
    EXPECT_FALSE(aIn->canConnect(cOut));
    EXPECT_FALSE(aIn->connect(cOut));
    // The cycle messages name the two attributes without their types, unlike those for types and
    // scenes.
    EXPECT_TRUE(log.has(LogType::Error, "Cannot connect 'a.in' to 'c.out', it would create a cycle."));
    EXPECT_FALSE(cOut->connect(aIn));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot connect 'a.in' to 'c.out': would create a cycle."));
    b->inputAt(0)->disconnect();
    c->inputAt(0)->disconnect();
}

// ---- Bookkeeping and notification ------------------------------------------------------------------------

TEST(ConnectLinks, ReconnectingMovesTheInputAndReportsBothOutputs)
{
    Owned<impl::Node> x(newNode("value", "x"));
    Owned<impl::Node> y(newNode("value", "y"));
    // This node records a connection change as an entry with the new and the former output, which
    // lets the test count notifications as well as look at their content.
    Owned<ConnectionNode> dst(new ConnectionNode(nullptr, String("t"), String("dst")));
    ifc::IOutput* xOut = x->createOutput(String("out"), AttrType::Real);
    ifc::IOutput* yOut = y->createOutput(String("out"), AttrType::Real);
    ifc::IInput* input = dst->createInput(String("in"), AttrType::Real);

    ASSERT_TRUE(input->connect(xOut));
    ASSERT_EQ(dst->connections.size(), 1u);
    EXPECT_EQ(dst->connections[0].now, xOut);
    EXPECT_EQ(dst->connections[0].before, nullptr);
    EXPECT_EQ(in(input)->refCount(), 2u); // the node's and the output's

    // The same output again: nothing happens.
    EXPECT_TRUE(input->connect(xOut));
    // Repeating the existing connection succeeds from the output's side too, and the list stays at
    // one entry: success does not imply a notification.
    EXPECT_TRUE(xOut->connect(input));
    EXPECT_EQ(dst->connections.size(), 1u);

    // Moving the input gives one notification holding both outputs, not a disconnection followed
    // by a connection: the list grows from 1 to 2, and its new entry goes from xOut to yOut.
    ASSERT_TRUE(yOut->connect(input));
    ASSERT_EQ(dst->connections.size(), 2u);
    EXPECT_EQ(dst->connections[1].now, yOut);
    EXPECT_EQ(dst->connections[1].before, xOut);
    EXPECT_EQ(xOut->inputCount(), 0u);
    EXPECT_EQ(yOut->inputCount(), 1u);
    EXPECT_EQ(input->output(), yOut);
    // The count is unchanged because the former output gave up its reference and the new one took
    // its own. A reference left behind by the move would show as 3.
    EXPECT_EQ(in(input)->refCount(), 2u);

    input->disconnect();
    EXPECT_EQ(yOut->inputCount(), 0u);
    EXPECT_EQ(dst->connections.back().now, nullptr);
    EXPECT_EQ(dst->connections.back().before, yOut);
    EXPECT_EQ(in(input)->refCount(), 1u);
}

TEST(ConnectLinks, AnInputHeldOnlyByItsOutputSurvivesItsOwnDisconnect)
{
    Owned<impl::Node> src(newNode("value", "src"));
    Owned<impl::Node> dst(newNode("t", "dst"));
    ifc::IOutput* output = src->createOutput(String("out"), AttrType::Real);
    ifc::IInput* input = dst->createInput(String("in"), AttrType::Real);
    ASSERT_TRUE(input->connect(output));
    // The node and the output hold one reference each, so the count goes 2 -> 3 here, then 2 after
    // the node's removal and 1 after our release. Our own reference keeps the pointer usable while
    // the node lets go.
    input->incRef();
    dst->removeInputNamed(String("in")); // now the output's and ours
    input->decRef();                     // the output's only
    input->disconnect();                 // releases the last reference on its way out
    // Only the output may be asked now; the input lost its last reference in the call above and
    // must not be touched again.
    EXPECT_EQ(output->inputCount(), 0u);
}

// ---- Disabled connections ------------------------------------------------------------------------------

class DisabledOutputTest : public ::testing::Test {
protected:
    DisabledOutputTest()
        : src(newNode("value", "src", scene.get())), other(newNode("value", "other", scene.get())),
          dst(newNode("t", "dst", scene.get()))
    {
        output = src->createOutput(String("outValue"), AttrType::Real);
        otherOutput = other->createOutput(String("outValue"), AttrType::Real);
        input = dst->createInput(String("amount"), AttrType::Real);
        // Undo is switched on last, after the fixture's own nodes and attributes have been made.
        scene->enableUndo();
    }
    ~DisabledOutputTest() override
    {
        // A link may sit on the input itself or be parked on its "_od" meta input, so both are
        // cut. The lookup returns null when no such meta input was made, hence the check; the cast
        // gives both list entries the same type.
        for (ifc::IInput* i : {input, static_cast<ifc::IInput*>(in(input)->metaNoCreate(String("_od"), AttrType::Real))})
            if (i)
                i->disconnect();
    }
    // The newest step is at index 0, so this needs at least one recorded step.
    std::string topUndo() const { return str(scene->undoList()[0]); }
    std::string label() const { return str(input->label(String("auto"))); }

    // Declared before the nodes because they are constructed from it; members are destroyed in
    // reverse order, so the scene also outlives them.
    TestScene scene;
    Owned<impl::Node> src;
    Owned<impl::Node> other;
    Owned<impl::Node> dst;
    ifc::IOutput* output;
    ifc::IOutput* otherOutput;
    ifc::IInput* input;
};

TEST_F(DisabledOutputTest, DisableParksTheLinkOnTheMetaInputAndEnableTakesItBack)
{
    ASSERT_TRUE(input->connect(output));
    EXPECT_TRUE(input->canDisableOutput());
    ASSERT_TRUE(input->disableOutput(true));
    EXPECT_FALSE(input->connected());
    EXPECT_TRUE(input->outputDisabled());
    EXPECT_EQ(input->disabledOutput(), output);
    // A disabled link still counts on the output. The number stays at 1, but the entry is now the
    // meta input in place of the real one, and disabledInput leads from it back to the real input.
    ASSERT_EQ(output->inputCount(), 1u);
    ifc::IInput* meta = output->inputAt(0);
    EXPECT_TRUE(meta->isDisabledOutputMeta());
    EXPECT_FALSE(input->isDisabledOutputMeta());
    EXPECT_EQ(meta->disabledInput(), input);
    EXPECT_EQ(topUndo(), label() + " : Disable Eval");

    ASSERT_TRUE(input->disableOutput(false));
    EXPECT_EQ(input->output(), output);
    EXPECT_FALSE(input->outputDisabled());
    EXPECT_EQ(output->inputCount(), 1u);
    EXPECT_EQ(output->inputAt(0), input);
    EXPECT_EQ(topUndo(), label() + " : Enable Eval");
}

TEST_F(DisabledOutputTest, WhatCannotBeDisabled)
{
    EXPECT_FALSE(input->disableOutput(true)); // unconnected
    for (AttrType type : {AttrType::Node, AttrType::Buffer, AttrType::Array, AttrType::Object}) {
        ifc::IInput* odd = dst->createInput(String(impl::attrTypeName(type)) + "Input", type);
        EXPECT_FALSE(odd->canDisableOutput()) << impl::attrTypeName(type);
        EXPECT_FALSE(odd->disableOutput(true)) << impl::attrTypeName(type);
    }
    ASSERT_TRUE(input->connect(output));
    ASSERT_TRUE(input->disableOutput(true));
    EXPECT_FALSE(input->disableOutput(true)); // already disabled
}

TEST_F(DisabledOutputTest, ConnectingADisabledInputRestoresFirst)
{
    ASSERT_TRUE(input->connect(output));
    ASSERT_TRUE(input->disableOutput(true));
    // To its own disabled output: simply enabled again.
    EXPECT_TRUE(input->connect(output));
    EXPECT_EQ(input->output(), output);
    EXPECT_FALSE(input->outputDisabled());

    ASSERT_TRUE(input->disableOutput(true));
    // Counted after the disabling, so the difference below covers only the connect call, which
    // restores the old link and replaces it within one step.
    std::size_t const steps = scene->undoList().size();
    // To another output: restored, then replaced, as one undo step.
    EXPECT_TRUE(input->connect(otherOutput));
    EXPECT_EQ(input->output(), otherOutput);
    EXPECT_FALSE(input->outputDisabled());
    EXPECT_EQ(output->inputCount(), 0u);
    EXPECT_EQ(scene->undoList().size(), steps + 1);
    // The step's text names the output that was replaced, not the one now connected.
    EXPECT_EQ(topUndo(), "Disconnect src : outValue");
}

TEST_F(DisabledOutputTest, DisconnectDropsADisabledLinkToo)
{
    ASSERT_TRUE(input->connect(output));
    ASSERT_TRUE(input->disableOutput(true));
    input->disconnect();
    EXPECT_FALSE(input->connected());
    EXPECT_FALSE(input->outputDisabled());
    // A zero here shows that the meta input's link has gone too, since a parked link would still
    // be counted by the output.
    EXPECT_EQ(output->inputCount(), 0u);
}

TEST_F(DisabledOutputTest, TheMetaInputFindsItsInputInsideObjectsAndArrays)
{
    ifc::IInput* object = dst->createInput(String("layer"), AttrType::Object);
    ifc::IInput* member = object->createInput(String("weight"), AttrType::Real);
    ifc::IInput* array = dst->createArray(String("weights"), AttrType::Real);
    ifc::IInput* element = array->appendElement();
    for (ifc::IInput* target : {member, element}) {
        ASSERT_TRUE(target->connect(output)) << str(target->path());
        ASSERT_TRUE(target->disableOutput(true)) << str(target->path());
        // The member and the element have their own meta inputs, separate from that of the object
        // or array around them; disabledInput must lead back to exactly this target.
        ifc::IInput* meta = in(target)->metaNoCreate(String("_od"), AttrType::Real);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->disabledInput(), target) << str(target->path());
        // The fixture's destructor cleans up only its own input, so the parked link of each target
        // is dropped here.
        target->disconnect();
    }
    EXPECT_EQ(input->disabledInput(), nullptr); // not a meta input
}

} // namespace
