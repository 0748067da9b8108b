// Reading inputs: stored values with conversions and their messages, the
// evaluated reads of a connected output, texture coordinates, node and
// buffer reads.

#include "tests/quelt_sdk/node_test_support.h"

#include <gtest/gtest.h>

namespace node_test {
namespace {

using tq::math::Vec2d;
using tq::math::Vec3d;

// Fixture for reading inputs: a test makes inputs on one shared node, stores values, and may wire
// an input to a stack-held TestOutput. The typed reads then take a destination, a flag asking for
// evaluation, and a context. With the flag off, the stored value comes back even when an output is
// connected; with it on, the output may supply the value. The tests check the result, the
// destination, the captured log, and what the output recorded.
class InputGet : public ::testing::Test {
protected:
    // Runs after the test body, when its outputs are already destroyed, so the pointers are
    // overwritten without being followed. Just this node's direct inputs are walked; an input
    // connected elsewhere would need its own reset.
    void TearDown() override
    {
        // Connections are the output's to undo; these outputs live on the stack.
        for (std::uint64_t i = 0; i < node->inputCount(); ++i)
            asInput(node->inputAt(i))->m_output = nullptr;
    }
    ifc::IInput* make(char const* name, AttrType type) { return node->createInput(String(name), type); }
    // Writes the pointer directly and tells the output nothing. The output must live through each
    // evaluated read that follows.
    static void connect(ifc::IInput* input, TestOutput& output) { asInput(input)->m_output = &output; }

    Owned<impl::Node> node{new impl::Node(nullptr, String("t"), String("n"))};
    LogCapture log;
};

TEST_F(InputGet, PlainReadsConvertWithMessagesOthersSilently)
{
    ifc::IInput* i = make("count", AttrType::Int);
    i->setInt(3);
    log.clear();
    tq::logNewLine();
    double real = 0;
    EXPECT_TRUE(i->getReal(real, false, nullptr));
    EXPECT_EQ(real, 3.0);
    EXPECT_TRUE(log.has(LogType::Warning, "Reading Int 'count' as Real.")) << log.dump();

    log.clear();
    tq::logNewLine();
    EvalCtx ctx;
    // Either the evaluation flag or a context is enough to silence the conversion warning; the
    // converted value is still delivered.
    EXPECT_TRUE(i->getReal(real, true, nullptr));
    EXPECT_TRUE(i->getReal(real, false, &ctx));
    EXPECT_TRUE(log.empty()) << log.dump();

    ifc::IInput* r = make("r", AttrType::Real);
    r->setReal(0.5);
    // Starts as true to show that a refused Bool read still writes false into its destination.
    bool flag = true;
    EXPECT_FALSE(r->getBool(flag, false, nullptr));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot read Real 'r' as Bool."));

    // Same type: no message.
    log.clear();
    tq::logNewLine();
    EXPECT_TRUE(r->getReal(real, false, nullptr));
    String text;
    ifc::IInput* s = make("s", AttrType::String);
    EXPECT_TRUE(s->getString(text, false, nullptr));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(log.empty()) << log.dump();
    EXPECT_FALSE(i->getString(text, false, nullptr));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot read Int 'count' as String."));
}

TEST_F(InputGet, AnEvaluatedReadConvertsTheOutputsValue)
{
    ifc::IInput* r = make("r", AttrType::Real);
    r->setReal(0.5);
    TestOutput intOut(AttrType::Int, impl::AttrData::of(4ll));
    connect(r, intOut);
    EvalCtx ctx;
    double value = 0;
    EXPECT_TRUE(r->getReal(value, true, &ctx));
    EXPECT_EQ(value, 4.0);
    EXPECT_EQ(intOut.lastCtx, &ctx);
    // Without the flag the connection is ignored, so the stored 0.5 comes back instead of 4.
    EXPECT_TRUE(r->getReal(value, false, nullptr));
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(log.empty()) << log.dump();

    ifc::IInput* v = make("v", AttrType::Vec3);
    TestOutput realOut(AttrType::Real, impl::AttrData::of(0.25));
    connect(v, realOut);
    Vec3d vec;
    EXPECT_TRUE(v->getVec3(vec, true, nullptr));
    EXPECT_EQ(vec, (Vec3d{0.25, 0.25, 0.25}));
    EXPECT_EQ(realOut.lastCtx, nullptr); // a missing context is handed on as it is
}

TEST_F(InputGet, OutputsOfTypesTheReadDoesNotTakeAreNotEvaluated)
{
    ifc::IInput* b = make("b", AttrType::Bool);
    b->setBool(true);
    // The 0.0 would turn into false if it were converted, so reading true proves that the stored
    // value was used.
    TestOutput realOut(AttrType::Real, impl::AttrData::of(0.0));
    connect(b, realOut);
    bool flag = false;
    EXPECT_TRUE(b->getBool(flag, true, nullptr));
    EXPECT_TRUE(flag);
    EXPECT_EQ(realOut.evaluations, 0);

    // Node inputs are never evaluated by the typed reads.
    ifc::IInput* n = make("ref", AttrType::Node);
    TestOutput intOut(AttrType::Int, impl::AttrData::of(1ll));
    connect(n, intOut);
    long long number = 0;
    EXPECT_FALSE(n->getInt(number, true, nullptr));
    EXPECT_EQ(intOut.evaluations, 0);
}

TEST_F(InputGet, AFailedEvaluationFailsTheReadExceptForText)
{
    ifc::IInput* r = make("r", AttrType::Real);
    r->setReal(0.5);
    TestOutput failing(AttrType::Real, impl::AttrData::of(1.0), false);
    connect(r, failing);
    double value = 0;
    // A stored 0.5 is available, but a failed numeric evaluation does not fall back to it.
    EXPECT_FALSE(r->getReal(value, true, nullptr));
    EXPECT_EQ(failing.evaluations, 2); // once as Real, once into the temporary

    ifc::IInput* s = make("s", AttrType::String);
    s->setCstring("stored");
    TestOutput failingText(AttrType::String, impl::AttrData::of(String("evaluated")), false);
    connect(s, failingText);
    String text;
    // Text differs: when evaluation fails, the read succeeds with the stored text.
    EXPECT_TRUE(s->getString(text, true, nullptr));
    EXPECT_EQ(str(text), "stored");
    TestOutput text2(AttrType::String, impl::AttrData::of(String("evaluated")));
    connect(s, text2);
    EXPECT_TRUE(s->getString(text, true, nullptr));
    EXPECT_EQ(str(text), "evaluated");
}

TEST_F(InputGet, TextureCoordinatesReplaceTheStoredUvCoordWhileRendering)
{
    ifc::IInput* uv = make("uvCoord", AttrType::Vec2);
    uv->setVec2(Vec2d{0.5, 0.5});
    // The expected result is the first pair wrapped into the unit square: 1.25 - 1 = 0.25 and
    // -0.25 + 1 = 0.75. The other fifteen pairs are zero.
    tq::quelt::float2 uvs[16] = {{1.25f, -0.25f}};
    EvalCtx ctx;
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    Vec2d value;
    EXPECT_TRUE(uv->getVec2(value, true, &ctx));
    EXPECT_EQ(value, (Vec2d{0.25, 0.75}));
    // The replacement needs the flag, a context and coordinates in that context. Each of the next
    // three reads lacks one of them and gets the stored value.
    EXPECT_TRUE(uv->getVec2(value, false, &ctx));
    EXPECT_EQ(value, (Vec2d{0.5, 0.5}));
    EXPECT_TRUE(uv->getVec2(value, true, nullptr));
    EXPECT_EQ(value, (Vec2d{0.5, 0.5}));
    EvalCtx noUvs;
    EXPECT_TRUE(uv->getVec2(value, true, &noUvs));
    EXPECT_EQ(value, (Vec2d{0.5, 0.5}));

    // Another name is not a texture coordinate.
    ifc::IInput* other = make("offset", AttrType::Vec2);
    EXPECT_TRUE(other->getVec2(value, true, &ctx));
    EXPECT_EQ(value, (Vec2d{0, 0}));

    // A texform node transforms the coordinates itself: taken unchanged.
    Owned<impl::Node> texform(new impl::Node(nullptr, String("texform"), String("tf")));
    ifc::IInput* raw = texform->createInput(String("uvCoord"), AttrType::Vec2);
    EXPECT_TRUE(raw->getVec2(value, true, &ctx));
    EXPECT_EQ(value, (Vec2d{1.25, -0.25}));
}

TEST_F(InputGet, NodeAndBufferReadsRefuseOtherTypesEvenWhenRendering)
{
    ifc::IInput* i = make("i", AttrType::Int);
    EvalCtx ctx;
    ifc::INode* referenced = node.get();
    EXPECT_FALSE(i->getNode(referenced, true, &ctx));
    EXPECT_EQ(referenced, node.get()); // left as it was
    EXPECT_TRUE(log.has(LogType::Error, "Cannot read Int 'i' as Node."));
    BufRef buffer;
    // Preset to show the difference from getNode: a refused buffer read resets the count, while a
    // refused node read leaves its destination alone.
    buffer.count = 9;
    EXPECT_FALSE(i->getBuffer(buffer, true, &ctx));
    EXPECT_EQ(buffer.count, 0u);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot read Int 'i' as BufRef."));

    ifc::IInput* ref = make("ref", AttrType::Node);
    EXPECT_TRUE(ref->getNode(referenced, false, nullptr));
    EXPECT_EQ(referenced, nullptr);
}

TEST_F(InputGet, ABufferReadIsPackedOrEvaluatedWithAContext)
{
    ifc::IInput* p = make("p", AttrType::Buffer);
    // The -1 entries are padding. Offset 4 skips one float and stride 16 advances four, so the
    // elements are {1, 2, 3} and {4, 5, 6}.
    float source[9] = {-1, 1, 2, 3, -1, 4, 5, 6, -1};
    BufRef in;
    in.ptr = source;
    in.type = DataType::Vec3f;
    in.count = 2;
    in.stride = 16;
    in.offset = 4;
    p->setBuffer(in);
    BufRef out;
    EXPECT_TRUE(p->getBuffer(out, false, nullptr));
    EXPECT_EQ(out.type, DataType::Vec3f);
    EXPECT_EQ(out.count, 2u);
    // The read describes the input's packed copy, not the layout passed in: three floats of 4
    // bytes, starting at offset 0.
    EXPECT_EQ(out.stride, 12u);
    EXPECT_EQ(out.offset, 0u);
    EXPECT_FALSE(out.takeOwnership);

    TestOutput evaluated(AttrType::Buffer, impl::AttrData::of(AttrType::Buffer));
    float other[3] = {7, 8, 9};
    evaluated.buffer.ptr = other;
    evaluated.buffer.type = DataType::Float;
    evaluated.buffer.count = 3;
    connect(p, evaluated);
    EXPECT_TRUE(p->getBuffer(out, true, nullptr)); // without a context: the stored data
    EXPECT_EQ(out.type, DataType::Vec3f);
    EvalCtx ctx;
    EXPECT_TRUE(p->getBuffer(out, true, &ctx));
    // The output's own pointer is passed through without a copy, so the result depends on that
    // memory staying alive.
    EXPECT_EQ(out.ptr, static_cast<void*>(other));
}

TEST_F(InputGet, TheDataOfAnUntypedInputIsAZeroNull)
{
    ifc::IInput* u = make("u", AttrType::Null);
    impl::AttrData const* data = asInput(u)->data();
    EXPECT_EQ(data->tag, AttrType::Null);
    for (std::uint64_t word : data->payload.words)
        EXPECT_EQ(word, 0u);
}

} // namespace
} // namespace node_test
