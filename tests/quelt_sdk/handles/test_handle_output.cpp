// The Output handle over real internal outputs: what an empty handle answers
// (and that it touches nothing), forwarding of identity, metadata and
// connections, evaluation with its fallbacks, and the colour sample with the
// context it builds.

#include "tests/quelt_sdk/model_test_support.h"

#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace model_test;
namespace math = tq::math;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::InputVector;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Output;

// ---- An evaluation procedure the tests program ----------------------------------------------

// What the procedure writes: the first components of `values` (as many as
// the output's type has), `text` for a String output, `node` for a Node
// output, `buffer` for a Buffer output. With `fails` set it scribbles over
// the result and reports failure.
struct Program {
    bool fails = false;
    // Sixteen components are enough for the largest type, Mat4. They start at zero, so whatever a
    // test does not program is written as 0.
    double values[16] = {};
    std::string text;
    ifc::INode* node = nullptr;
    BufRef buffer;
};
// Global because the evaluation procedure is a plain function that receives only the context and
// the result's address. SetUp resets it for each test.
Program g_program;

// What the last call saw of its context, copied while the context lived.
struct Seen {
    int calls = 0;
    // A copy of the bytes, to be read after the call. Pointers inside it still aim at what the
    // original aimed at, including at places within the original context itself.
    EvalCtx ctx;
    // Where the original context stood. It serves for comparing addresses only, since a context
    // built inside the called method no longer exists when a test looks at this.
    EvalCtx const* where = nullptr;
};
Seen g_seen;

// Number of doubles for the types whose result is a row of doubles. Scalars, strings, nodes and
// buffers give 0, since programmedEval writes those through cases of their own and leaves them
// untouched when it fails.
unsigned componentCount(AttrType type)
{
    switch (type) {
    case AttrType::Vec2:
    case AttrType::Pos2: return 2;
    case AttrType::Vec3:
    case AttrType::Pos3: return 3;
    case AttrType::Vec4:
    case AttrType::Quat:
    case AttrType::Rgba: return 4;
    case AttrType::Mat3: return 9;
    case AttrType::Mat4: return 16;
    default: return 0;
    }
}

bool programmedEval(EvalCtx* ctx, void* out)
{
    ++g_seen.calls;
    // Copied first, before the success or failure is decided, so a failing call is recorded just
    // as fully as a successful one.
    std::memcpy(static_cast<void*>(&g_seen.ctx), ctx, sizeof(EvalCtx));
    g_seen.where = ctx;
    // The result arrives as an untyped address. The output's declared type is all that tells which
    // kind of object lies there, so each case below must cast to exactly the type that belongs to
    // it.
    AttrType const type = ctx->output->type();
    if (g_program.fails) {
        // Whatever a failing procedure leaves behind must not reach the host.
        if (unsigned const n = componentCount(type))
            std::fill_n(static_cast<double*>(out), n, 99.0);
        return false;
    }
    // Scalars take the first value only: with 3.0 programmed, Bool becomes true and Int and UInt
    // become 3.
    switch (type) {
    case AttrType::Bool: *static_cast<bool*>(out) = g_program.values[0] != 0.0; break;
    case AttrType::Int: *static_cast<long long*>(out) = static_cast<long long>(g_program.values[0]); break;
    case AttrType::UInt:
        *static_cast<unsigned long long*>(out) = static_cast<unsigned long long>(g_program.values[0]);
        break;
    case AttrType::Real: *static_cast<double*>(out) = g_program.values[0]; break;
    // An assignment, so a constructed String must already stand at the address. The same holds for
    // the BufRef below.
    case AttrType::String: *static_cast<String*>(out) = String(g_program.text.c_str()); break;
    // Hands out the bare pointer without adding a reference. The programmed node must therefore be
    // kept alive by someone else; in these tests the fixture does that.
    case AttrType::Node: *static_cast<ifc::INode**>(out) = g_program.node; break;
    case AttrType::Buffer: *static_cast<BufRef*>(out) = g_program.buffer; break;
    // The vector, position, quaternion, colour and matrix types are all rows of doubles. For
    // example, Vec3 copies three values and Mat4 all sixteen.
    default: std::copy_n(g_program.values, componentCount(type), static_cast<double*>(out)); break;
    }
    return true;
}

class OutputHandle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both globals outlive a test, so a failure switch or a call count left from the previous
        // one would otherwise leak into the next.
        g_program = Program();
        g_seen = Seen();
    }
    void TearDown() override
    {
        // Outputs made by hand go first, while the nodes they were made for still exist; then each
        // node loses the one reference this fixture holds.
        for (impl::Output* o : m_outputs)
            o->decRef();
        for (impl::Node* n : m_nodes) {
            // The data pointer often aims at a local variable of the test body, which has ended by
            // now. It is cleared so that nothing done while releasing the node can follow it.
            n->m_data = nullptr;
            n->decRef();
        }
    }

    // A node evaluated by the programmed procedure, owned by the test.
    impl::Node* node(char const* name, void* data = nullptr)
    {
        // The reference that comes with the new node is kept in m_nodes until TearDown, so tests
        // can use the returned pointer freely and must not release it themselves.
        impl::Node* n = newNode("value", name);
        n->m_nodeEvalProc = programmedEval;
        n->m_data = data;
        m_nodes.push_back(n);
        return n;
    }
    // A handle to a new output of the type on a programmed node. Nodes make
    // no Node outputs, so such an output is made for the node here.
    Output output(AttrType type, void* data = nullptr)
    {
        // Each call makes a fresh node, and all of them are named "src". They pile up in m_nodes
        // until the test ends, which keeps outputs from earlier loop rounds valid.
        impl::Node* n = node("src", data);
        if (type != AttrType::Node)
            return Output(n->createOutput(String("out"), type));
        LogCapture quiet; // it announces that it is unsupported
        // This output comes from new and not from its node, so its first reference belongs to the
        // fixture. It is stored here and released in TearDown, apart from the reference the
        // returned handle takes.
        m_outputs.push_back(new impl::Output(n, String("out"), type));
        return Output(m_outputs.back());
    }

    std::vector<impl::Output*> m_outputs; // one reference each
    std::vector<impl::Node*> m_nodes;
};

// Overwrites the leading values only and leaves the others as they were, so a shorter list after a
// longer one keeps the old tail. At most 16 values fit.
void program(std::initializer_list<double> values)
{
    std::copy(values.begin(), values.end(), g_program.values);
}

::testing::AssertionResult sameColour(math::Rgbad const& got, math::Rgbad const& want)
{
    // Compares all four channels within a small tolerance, because scaling by 1/255 need not give
    // the same last bit as the expected value written in a table. The message prints both colours
    // whole, not just the channel that differs.
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(got[i] - want[i]) > 1e-12)
            return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
                                                 << got[3] << "), want (" << want[0] << ", " << want[1] << ", "
                                                 << want[2] << ", " << want[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// ---- Empty handles ------------------------------------------------------------------------------

TEST_F(OutputHandle, EmptyHandleAnswersEveryMethodWithoutACall)
{
    // A real input next to the empty output shows that nothing was touched.
    impl::Node* dst = node("dst");
    // Both nodes carry the programmed procedure, so a call that slipped through to either of them
    // would raise g_seen.calls, which has to be 0 at the end.
    Input const in(dst->createInput(String("in"), AttrType::Real));
    Node const other(node("other"));

    Output const empty;
    // A second empty handle that is not const, needed for the methods that modify and for the
    // non-const overloads of input() and operator[].
    Output changeable;
    StringVector const skip;
    long long const outputs = Output::instanceCount();
    LogCapture log;

    struct Case {
        char const* method;
        std::function<bool()> answersEmpty;
    };
    // One row for each method or group of methods. The fallbacks are not all zero: a quaternion
    // gives (0, 0, 0, 1), a colour opaque black and a matrix the identity, so a host can use the
    // answer without first checking the handle.
    std::vector<Case> const cases = {
        {"name", [&] { return empty.name().isEmpty(); }},
        {"type", [&] { return empty.type() == AttrType::Null; }},
        {"typeString", [&] { return str(empty.typeString()) == "Null"; }},
        {"desc", [&] { return empty.desc().isEmpty(); }},
        {"path", [&] { return empty.path().isEmpty(); }},
        {"node", [&] { return empty.node().isNull(); }},
        {"hash", [&] { return empty.hash(skip) == 0; }},
        {"bufferType", [&] { return empty.bufferType() == DataType::Null; }},
        {"isBool..isNode",
         [&] {
             // An empty handle has the type Null, so it must deny every one of these types.
             return !empty.isBool() && !empty.isInt() && !empty.isUInt() && !empty.isReal() && !empty.isVec2() &&
                    !empty.isVec3() && !empty.isVec4() && !empty.isPos2() && !empty.isPos3() && !empty.isQuat() &&
                    !empty.isRgba() && !empty.isMat3() && !empty.isMat4() && !empty.isString() && !empty.isNode();
         }},
        {"isBuffer", [&] { return !empty.isBuffer(DataType::Null) && !empty.isBuffer(DataType::Float); }},
        {"canConnect", [&] { return !empty.canConnect(in); }},
        {"connect", [&] { return !changeable.connect(in); }},
        {"operator+=", [&] { return !(changeable += in); }},
        {"disconnect",
         [&] {
             // There is no result to check, so the row passes by returning. What counts is that
             // the call comes back, logs nothing, and leaves the real input as it was.
             changeable.disconnect(in);
             return true;
         }},
        {"operator-=",
         [&] {
             changeable -= in;
             return true;
         }},
        {"connected", [&] { return !empty.connected(); }},
        {"connectedTo", [&] { return !changeable.connectedTo(in); }},
        {"inputCount", [&] { return empty.inputCount() == 0; }},
        {"input", [&] { return empty.input(0).isNull() && changeable.input(0).isNull(); }},
        {"operator[]", [&] { return empty[0].isNull() && changeable[0].isNull(); }},
        {"inputs", [&] { return empty.inputs().empty(); }},
        {"asBool", [&] { return !empty.asBool(); }},
        {"asInt", [&] { return empty.asInt() == 0; }},
        {"asUInt", [&] { return empty.asUInt() == 0; }},
        {"asReal", [&] { return empty.asReal() == 0.0; }},
        {"asVec2", [&] { return empty.asVec2() == math::Vec2d::zero; }},
        {"asVec3", [&] { return empty.asVec3() == math::Vec3d::zero; }},
        {"asVec4", [&] { return empty.asVec4() == math::Vec4d::zero; }},
        {"asPos2", [&] { return empty.asPos2() == math::Pos2d::zero; }},
        {"asPos3", [&] { return empty.asPos3() == math::Pos3d::zero; }},
        {"asQuat", [&] { return empty.asQuat() == (math::Quatd{0, 0, 0, 1}); }},
        {"asRgba", [&] { return empty.asRgba() == (math::Rgbad{0, 0, 0, 1}); }},
        {"asMat3", [&] { return empty.asMat3() == math::Mat3d::identity; }},
        {"asMat4", [&] { return empty.asMat4() == math::Mat4d::identity; }},
        {"asString", [&] { return empty.asString().isEmpty(); }},
        {"asBuffer",
         [&] {
             // Every field is compared, since a null pointer paired with a leftover count or type
             // would still mislead a reader of the buffer.
             BufRef const b = empty.asBuffer();
             return b.ptr == nullptr && b.type == DataType::Null && b.count == 0 && b.stride == 0 && b.offset == 0 &&
                    !b.takeOwnership;
         }},
        {"asNode", [&] { return empty.asNode().isNull(); }},
        {"sample", [&] { return empty.sample(math::Vec2d{0.5, 0.5}) == (math::Rgbad{0, 0, 0, 1}); }},
        {"accepts(type)", [&] { return !empty.accepts(String("value")); }},
        {"accepts(node)", [&] { return !empty.accepts(other); }},
        {"accepted", [&] { return empty.accepted().size() == 0; }},
        {"setAccepted", [&] { return !changeable.setAccepted(StringVector()); }},
        {"label", [&] { return empty.label(String("en")).isEmpty(); }},
        {"setLabel", [&] { return !changeable.setLabel(String("Out"), String("en")); }},
        {"help", [&] { return str(empty.help(String("en"))) == "(no help available)"; }},
        {"setHelp", [&] { return !changeable.setHelp(String("Help"), String("en")); }},
    };
    for (Case const& c : cases) {
        EXPECT_TRUE(c.answersEmpty()) << c.method;
        // The log is checked and then cleared within each round, so that a message is blamed on
        // the method that caused it and not on all that follow.
        EXPECT_TRUE(log.empty()) << c.method << " logged:\n" << log.dump();
        log.clear();
    }
    // After all the calls the handle is still empty, the real input is unconnected, nothing was
    // evaluated, and no internal output was created along the way.
    EXPECT_TRUE(changeable.isNull());
    EXPECT_FALSE(in.get()->connected());
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(Output::instanceCount(), outputs);
}

TEST_F(OutputHandle, IndexOfAnEmptyHandleIsLogged)
{
    LogCapture log;
    // index() is the exception to the silent answers above: 0 is also a valid index, so the handle
    // reports an error along with it.
    EXPECT_EQ(Output().index(), 0u);
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "index() called on orphan Output, returning 0")) << log.dump();

    // An output without a node is asked, and answers for itself.
    Owned<impl::Output> orphan(new impl::Output(nullptr, String("lost"), AttrType::Real));
    // Cleared so that the single error counted next belongs to the second call alone.
    log.clear();
    EXPECT_EQ(Output(orphan.get()).index(), 0u);
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
    // This error is worded by the output itself, which shows that the handle passed the question
    // on and did not answer in its place.
    EXPECT_FALSE(log.has(LogType::Error, "index() called on orphan Output, returning 0"));
}

// ---- Full handles -------------------------------------------------------------------------------

TEST_F(OutputHandle, IdentityAndMetadataComeFromTheOutput)
{
    impl::Node* src = node("src");
    // A first output is made only to push the tested one to index 1. At index 0 a correct answer
    // could not be told from the fallback.
    src->createOutput(String("outValue"), AttrType::Real);
    ifc::IOutput* raw = src->createOutput(String("outColor"), AttrType::Rgba);
    Output const out(raw);

    EXPECT_EQ(str(out.name()), "outColor");
    EXPECT_EQ(out.type(), AttrType::Rgba);
    // Where the exact text is the output's own affair, the handle is compared with the internal
    // output and not with a literal.
    EXPECT_EQ(str(out.typeString()), str(raw->typeString()));
    EXPECT_EQ(str(out.desc()), str(raw->desc()));
    EXPECT_EQ(str(out.path()), str(raw->path()));
    EXPECT_EQ(out.node(), Node(src));
    EXPECT_EQ(out.index(), 1u);
    StringVector skip;
    EXPECT_EQ(out.hash(skip), raw->hash(skip));
    skip.push_back(String("outColor"));
    // Naming the output in the skip list takes it out of the hash, which leaves 0.
    EXPECT_EQ(out.hash(skip), 0u);
    EXPECT_TRUE(out.isRgba());
    // Rgba and Vec4 both have four components but count as different types.
    EXPECT_FALSE(out.isVec4());
    // For an output that is no buffer the answer is false even when asked about DataType::Null, so
    // "no element type" does not pass for a match.
    EXPECT_FALSE(out.isBuffer(DataType::Null));

    Output const points(src->createOutput(String("outPoints"), DataType::Float));
    EXPECT_TRUE(points.isBuffer(DataType::Float));
    EXPECT_FALSE(points.isBuffer(DataType::Double));
    EXPECT_EQ(points.bufferType(), DataType::Float);

    // Metadata: the output answers from its own, once it has some.
    Output colour = out;
    // The output has no metadata of its own yet, so there is nothing to write to and the label is
    // refused. The same call succeeds once setInfo() has run.
    EXPECT_FALSE(colour.setLabel(String("Colour"), String("en")));
    raw->setInfo(new impl::AttrInfo(AttrType::Rgba));
    EXPECT_TRUE(colour.setLabel(String("Colour"), String("en")));
    // A label is kept per language: adding the German one does not replace the English one, and
    // label() picks by the code it is given.
    EXPECT_TRUE(colour.setLabel(String("Farbe"), String("de")));
    EXPECT_EQ(str(colour.label(String("de"))), "Farbe");
    EXPECT_TRUE(colour.setHelp(String("The colour."), String("en")));
    EXPECT_EQ(str(colour.help(String("en"))), "The colour.");
    StringVector types;
    types.push_back(String("value"));
    EXPECT_TRUE(colour.setAccepted(types));
    ASSERT_EQ(colour.accepted().size(), 1u);
    EXPECT_TRUE(colour.accepts(String("value")));
    EXPECT_FALSE(colour.accepts(String("mesh")));
    EXPECT_EQ(colour.accepts(Node(src)), raw->acceptsNode(src));
    // An empty node handle is not accepted, even though the output has a list of accepted types.
    EXPECT_FALSE(colour.accepts(Node()));
}

TEST_F(OutputHandle, InstanceCountFollowsTheInternalOutputs)
{
    long long const before = Output::instanceCount();
    {
        // Made without a node and held by Owned, so its life ends with this block and the count
        // must then return to its starting value.
        Owned<impl::Output> made(new impl::Output(nullptr, String("o"), AttrType::Real));
        EXPECT_EQ(Output::instanceCount(), before + 1);
        Output const a(made.get());
        Output const b = a; // handles are not outputs
        EXPECT_EQ(Output::instanceCount(), before + 1);
        // Two handles are equal when they refer to the same output.
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(Output::instanceCount(), before);
}

TEST_F(OutputHandle, ConnectionsInTheOutputsOrder)
{
    Output out(node("src")->createOutput(String("out"), AttrType::Real));
    impl::Node* dst = node("dst");
    Input const first(dst->createInput(String("first"), AttrType::Real));
    // The inputs differ in type on purpose: a Real output may feed a Real or a Vec3 input but not
    // the String one.
    Input const second(dst->createInput(String("second"), AttrType::Vec3));
    Input const text(dst->createInput(String("text"), AttrType::String));

    EXPECT_TRUE(out.canConnect(first));
    EXPECT_FALSE(out.canConnect(Input()));
    EXPECT_FALSE(out.connected());
    // second is connected before first, the reverse of the order in which the inputs were created.
    // The list checked below can therefore come out right only if it follows the order of
    // connecting.
    EXPECT_TRUE(out.connect(second));
    EXPECT_TRUE(out += first);
    {
        LogCapture log; // the refusal is the output's to report
        EXPECT_FALSE(out.connect(text));
        // The operator reports a refusal as false, just like connect(), and an empty input counts
        // as one.
        EXPECT_FALSE(out += Input());
    }

    EXPECT_TRUE(out.connected());
    EXPECT_TRUE(out.connectedTo(first));
    EXPECT_FALSE(out.connectedTo(text));
    EXPECT_EQ(out.inputCount(), 2u);
    InputVector const inputs = out.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], second);
    EXPECT_EQ(inputs[1], first);
    // Reading through a const reference picks the const overloads of input() and operator[], so
    // both versions are covered.
    Output const& view = out;
    EXPECT_EQ(out.input(1), first);
    EXPECT_EQ(view.input(0), second);
    EXPECT_EQ(out[0], second);
    EXPECT_EQ(view[1], first);
    {
        LogCapture log;
        EXPECT_TRUE(out.input(2).isNull()); // out of range, as the output says
    }

    // Removes this one connection from both sides: the output counts one input fewer, and the
    // input no longer reports being connected. first stays attached until the next step.
    out.disconnect(second);
    EXPECT_EQ(out.inputCount(), 1u);
    EXPECT_FALSE(second.get()->connected());
    out -= first;
    EXPECT_FALSE(out.connected());
    EXPECT_TRUE(out.inputs().empty());
}

// ---- Evaluation -------------------------------------------------------------------------------

TEST_F(OutputHandle, EvaluationGivesTheValueOrTheFallback)
{
    int nodeValue = 0;
    // The leading 3.0 survives conversion to Bool and to the integer types unchanged, and a vector
    // type takes as many of the following values as it has components.
    program({3.0, 0.5, 0.75, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0});
    g_program.text = "evaluated";
    // The fixture keeps this node alive until TearDown, which the procedure relies on, as it hands
    // out the pointer without a reference.
    g_program.node = node("target");

    // The expected matrices are filled in the same flat order in which the procedure writes its
    // result, so a transposed or shifted result would not compare equal.
    math::Mat3d mat3{};
    math::Mat4d mat4{};
    std::copy_n(g_program.values, 9, mat3.m);
    std::copy_n(g_program.values, 16, mat4.m);

    // Each row: the output type, whether the evaluation gave the programmed
    // value, whether it gave the fallback.
    struct Case {
        AttrType type;
        std::function<bool(Output const&, EvalCtx*)> programmed;
        // Takes no context, so these calls also cover evaluation with the argument left out.
        std::function<bool(Output const&)> fallback;
    };
    std::vector<Case> const cases = {
        {AttrType::Bool, [](Output const& o, EvalCtx* c) { return o.asBool(c); },
         [](Output const& o) { return !o.asBool(); }},
        {AttrType::Int, [](Output const& o, EvalCtx* c) { return o.asInt(c) == 3; },
         [](Output const& o) { return o.asInt() == 0; }},
        {AttrType::UInt, [](Output const& o, EvalCtx* c) { return o.asUInt(c) == 3; },
         [](Output const& o) { return o.asUInt() == 0; }},
        {AttrType::Real, [](Output const& o, EvalCtx* c) { return o.asReal(c) == 3.0; },
         [](Output const& o) { return o.asReal() == 0.0; }},
        {AttrType::Vec2, [](Output const& o, EvalCtx* c) { return o.asVec2(c) == (math::Vec2d{3.0, 0.5}); },
         [](Output const& o) { return o.asVec2() == math::Vec2d::zero; }},
        {AttrType::Vec3, [](Output const& o, EvalCtx* c) { return o.asVec3(c) == (math::Vec3d{3.0, 0.5, 0.75}); },
         [](Output const& o) { return o.asVec3() == math::Vec3d::zero; }},
        {AttrType::Vec4,
         [](Output const& o, EvalCtx* c) { return o.asVec4(c) == (math::Vec4d{3.0, 0.5, 0.75, 1.0}); },
         [](Output const& o) { return o.asVec4() == math::Vec4d::zero; }},
        {AttrType::Pos2, [](Output const& o, EvalCtx* c) { return o.asPos2(c) == (math::Pos2d{3.0, 0.5}); },
         [](Output const& o) { return o.asPos2() == math::Pos2d::zero; }},
        {AttrType::Pos3, [](Output const& o, EvalCtx* c) { return o.asPos3(c) == (math::Pos3d{3.0, 0.5, 0.75}); },
         [](Output const& o) { return o.asPos3() == math::Pos3d::zero; }},
        {AttrType::Quat,
         [](Output const& o, EvalCtx* c) { return o.asQuat(c) == (math::Quatd{3.0, 0.5, 0.75, 1.0}); },
         [](Output const& o) { return o.asQuat() == (math::Quatd{0, 0, 0, 1}); }},
        {AttrType::Rgba,
         [](Output const& o, EvalCtx* c) { return o.asRgba(c) == (math::Rgbad{3.0, 0.5, 0.75, 1.0}); },
         [](Output const& o) { return o.asRgba() == (math::Rgbad{0, 0, 0, 1}); }},
        {AttrType::Mat3, [&](Output const& o, EvalCtx* c) { return o.asMat3(c) == mat3; },
         [](Output const& o) { return o.asMat3() == math::Mat3d::identity; }},
        {AttrType::Mat4, [&](Output const& o, EvalCtx* c) { return o.asMat4(c) == mat4; },
         [](Output const& o) { return o.asMat4() == math::Mat4d::identity; }},
        {AttrType::String, [](Output const& o, EvalCtx* c) { return str(o.asString(c)) == "evaluated"; },
         [](Output const& o) { return o.asString().isEmpty(); }},
        {AttrType::Node, [](Output const& o, EvalCtx* c) { return o.asNode(c) == Node(g_program.node); },
         [](Output const& o) { return o.asNode().isNull(); }},
    };

    for (Case const& c : cases) {
        SCOPED_TRACE(impl::attrTypeName(c.type));
        Output const out = output(c.type, &nodeValue);
        // Nothing is set in this context. The node's data pointer found in it afterwards must have
        // been filled in by the evaluation.
        EvalCtx ctx;
        g_program.fails = false;
        // The counter is reset for each row, so the check below means exactly one evaluation for
        // one question.
        g_seen = Seen();
        EXPECT_TRUE(c.programmed(out, &ctx));
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.where, &ctx); // the caller's context, handed on
        EXPECT_EQ(g_seen.ctx.nodeData, &nodeValue);

        // The procedure now fails, and for the types made of doubles it first writes 99 into every
        // component. The handle has to discard that and give the fallback, not the half-written
        // result.
        g_program.fails = true;
        EXPECT_TRUE(c.fallback(out));
    }
}

TEST_F(OutputHandle, BufferEvaluationAndItsFallback)
{
    float floats[3] = {1, 2, 3};
    // The buffer points at the local array. Getting the same address back shows that the data was
    // passed through and not copied.
    g_program.buffer.ptr = floats;
    g_program.buffer.type = DataType::Float;
    g_program.buffer.count = 3;
    Output const out(node("src")->createOutput(String("outPoints"), DataType::Float));

    BufRef const got = out.asBuffer();
    EXPECT_EQ(got.ptr, floats);
    EXPECT_EQ(got.type, DataType::Float);
    EXPECT_EQ(got.count, 3u);

    // The programmed buffer is still set, so an empty result can only come from the reported
    // failure.
    g_program.fails = true;
    BufRef const none = out.asBuffer();
    EXPECT_EQ(none.ptr, nullptr);
    EXPECT_EQ(none.type, DataType::Null);
    EXPECT_EQ(none.count, 0u);
}

// ---- Sample ---------------------------------------------------------------------------------

TEST_F(OutputHandle, SampleTurnsEachValueTypeIntoAColour)
{
    // The factor that brings a colour given in bytes into the range 0 to 1. For example, 51
    // becomes 51/255 = 0.2.
    constexpr double k = 1.0 / 255.0;
    struct Case {
        char const* what;
        AttrType type;
        std::vector<double> value;
        math::Rgbad colour;
        // Whether the procedure is expected to run at all. Types that cannot be shown as a colour
        // give opaque black without being evaluated.
        bool evaluates;
    };
    // The vector types are taken as bytes as soon as one component lies above 1, and then all
    // their components are divided by 255. Exactly 1.0 does not trigger it. The result is not
    // clamped, so 510 becomes 2.0, and w counts too: (0.5, 0.5, 0.5, 2) is scaled as a whole. Rgba
    // is exempt, and types with fewer than four components get alpha 1.
    std::vector<Case> const cases = {
        {"Vec2 in range", AttrType::Vec2, {0.25, 0.5}, {0.25, 0.5, 0, 1}, true},
        {"Pos2 in range", AttrType::Pos2, {1.0, 0.5}, {1.0, 0.5, 0, 1}, true},
        {"Vec2 in bytes", AttrType::Vec2, {255, 51}, {1.0, 51 * k, 0, 1}, true},
        {"Vec3 at 1.0 exactly", AttrType::Vec3, {1.0, 0.5, 0.0}, {1.0, 0.5, 0, 1}, true},
        {"Vec3 in bytes", AttrType::Vec3, {255, 128, 0}, {1.0, 128 * k, 0, 1}, true},
        {"Pos3 in bytes", AttrType::Pos3, {510, 0, 1}, {2.0, 0, k, 1}, true},
        {"Vec4 in range", AttrType::Vec4, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}, true},
        {"Vec4 in bytes", AttrType::Vec4, {255, 51, 0, 255}, {1.0, 0.2, 0, 1.0}, true},
        {"Vec4 with only w above 1", AttrType::Vec4, {0.5, 0.5, 0.5, 2.0}, {0.5 * k, 0.5 * k, 0.5 * k, 2.0 * k}, true},
        {"Quat", AttrType::Quat, {0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, true},
        {"Rgba beyond 1 is never scaled", AttrType::Rgba, {2, 0.5, 0.5, 1}, {2, 0.5, 0.5, 1}, true},
        {"Rgba in bytes is never scaled", AttrType::Rgba, {255, 128, 0, 1}, {255, 128, 0, 1}, true},
        {"Real", AttrType::Real, {0.7}, {0, 0, 0, 1}, false},
        {"Int", AttrType::Int, {200}, {0, 0, 0, 1}, false},
        {"Mat3", AttrType::Mat3, {2, 2, 2}, {0, 0, 0, 1}, false},
        {"String", AttrType::String, {}, {0, 0, 0, 1}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets all sixteen values, so a row with a short list does not inherit components from
        // the row before.
        g_program = Program();
        std::copy(c.value.begin(), c.value.end(), g_program.values);
        g_seen = Seen();
        Output const out = output(c.type);
        EXPECT_TRUE(sameColour(out.sample(math::Vec2d{0.5, 0.5}), c.colour));
        EXPECT_EQ(g_seen.calls, c.evaluates ? 1 : 0);
    }
}

TEST_F(OutputHandle, ScaledSwatchesStayOpaque)
{
    // A colour given in bytes is shown as that colour, not as a ghost of it.
    program({255, 255, 255});
    // Each 255 becomes 1, while the alpha is added unscaled. Had it been divided along with the
    // rest, it would be 1/255 and the swatch nearly invisible.
    math::Rgbad const white = output(AttrType::Vec3).sample(math::Vec2d{0, 0});
    EXPECT_TRUE(sameColour(white, math::Rgbad{1, 1, 1, 1}));
    // The third value is still 255 from the call above, but a Pos2 output writes only its first
    // two.
    program({255, 0});
    EXPECT_EQ(output(AttrType::Pos2).sample(math::Vec2d{0, 0}).a(), 1.0);
}

TEST_F(OutputHandle, FailedSampleIsOpaqueBlack)
{
    // The failing procedure fills the result with 99, so a sample that ignored the failure would
    // show up as a colour other than black.
    g_program.fails = true;
    for (AttrType type : {AttrType::Vec2, AttrType::Vec3, AttrType::Vec4, AttrType::Rgba}) {
        SCOPED_TRACE(impl::attrTypeName(type));
        g_seen = Seen();
        EXPECT_TRUE(sameColour(output(type).sample(math::Vec2d{0.5, 0.5}), math::Rgbad{0, 0, 0, 1}));
        // The evaluation was tried once and not repeated after it failed.
        EXPECT_EQ(g_seen.calls, 1);
    }
    // An output whose node is gone cannot be evaluated at all.
    Owned<impl::Output> orphan(new impl::Output(nullptr, String("lost"), AttrType::Vec3));
    EXPECT_TRUE(sameColour(Output(orphan.get()).sample(math::Vec2d{0.5, 0.5}), math::Rgbad{0, 0, 0, 1}));
}

TEST_F(OutputHandle, SampleContextSitsAtTheCoordinate)
{
    int nodeValue = 0;
    program({0.1, 0.2, 0.3});
    Output const out = output(AttrType::Vec3, &nodeValue);
    // The returned colour is of no interest here. The test reads the context that the call built
    // and the procedure recorded.
    out.sample(math::Vec2d{0.25, 0.75});
    // Asserted and not merely expected, because without a call the recorded context would be an
    // empty one and the checks below would say nothing.
    ASSERT_EQ(g_seen.calls, 1);

    EvalCtx const& ctx = g_seen.ctx;
    EXPECT_EQ(ctx.output, out.get());
    // The node's data pointer reaches the procedure although sample() was given no context by the
    // caller.
    EXPECT_EQ(ctx.nodeData, &nodeValue);
    // Sampling happens outside any scene traversal, so there is no parent context, no input, no
    // camera, and no hash or flag to report.
    EXPECT_EQ(ctx.parent, nullptr);
    EXPECT_EQ(ctx.input, nullptr);
    EXPECT_EQ(ctx.camCtxPtr, nullptr);
    EXPECT_EQ(ctx.hash, 0u);
    EXPECT_EQ(ctx.flags, 0u);
    // Object space and world space coincide, and the tangent frame is likewise neutral.
    EXPECT_EQ(ctx.objectToWorld, math::Mat4d::identity);
    EXPECT_EQ(ctx.tangentFrame, math::Mat3f::identity);
    EXPECT_EQ(ctx.bbox.min, math::Pos3f{});
    EXPECT_EQ(ctx.bbox.max, math::Pos3f{});
    // The coordinate doubles as a position in the plane z = 0. Both 0.25 and 0.75 are exact in
    // float, so narrowing from double allows an exact comparison.
    EXPECT_EQ(ctx.position, (math::Pos3f{0.25f, 0.75f, 0.0f}));
    EXPECT_EQ(ctx.position2, math::Pos3f{});
    EXPECT_EQ(ctx.savedUvs, nullptr);

    // The UV pointer aims at the context's own first pair, which holds (u, v).
    EvalCtx const* live = g_seen.where;
    // The recorded pointer still aims into the original context, not into the copy, so it is
    // compared with the address of the original's array. Only that address is formed; the values
    // are read from the copy below, because the original is gone.
    EXPECT_EQ(ctx.uvs, live->projectedUvs);
    EXPECT_EQ(ctx.projectedUvs[0].x, 0.25f);
    EXPECT_EQ(ctx.projectedUvs[0].y, 0.75f);
    // Only the first pair carries the coordinate; the second stays at zero.
    EXPECT_EQ(ctx.projectedUvs[1].x, 0.0f);
}
