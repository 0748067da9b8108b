// The internal output: attribute answers, hashing, evaluation through the
// node's procedure with the context restored, the guard against a request
// in another type than the output's, and what destruction and cloning do
// to connections.

#include "tests/quelt_sdk/model_test_support.h"

#include "quelt_sdk/model/attrinfo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace model_test;
namespace math = tq::math;

// What the last Eval procedure call saw of its context.
struct Seen {
    // Counts calls since `SetUp`; the other fields describe the latest call only.
    int calls = 0;
    ifc::IOutput* output = nullptr;
    void* nodeData = nullptr;
    tq::quelt::float2 const* uvs = nullptr;
    EvalCtx const* ctx = nullptr;
};
Seen g_seen;

// Called first in each procedure below, before any result is written, so failing evaluations are
// counted too.
void see(EvalCtx* ctx)
{
    ++g_seen.calls;
    g_seen.output = ctx->output;
    g_seen.nodeData = ctx->nodeData;
    g_seen.uvs = ctx->uvs;
    g_seen.ctx = ctx;
}

// Writes exactly one double, so it only suits outputs of type Real.
bool realEval(EvalCtx* ctx, void* out)
{
    see(ctx);
    *static_cast<double*>(out) = 0.5;
    return true;
}

// Writes sixteen doubles, whatever the caller asked for.
// `RequestsInAnotherTypeAreConvertedThroughATemporary` relies on that size.
bool mat4Eval(EvalCtx* ctx, void* out)
{
    see(ctx);
    auto* m = static_cast<double*>(out);
    std::fill(m, m + 16, 7.0);
    return true;
}

bool bufferEval(EvalCtx* ctx, void* out)
{
    see(ctx);
    auto* b = static_cast<BufRef*>(out);
    b->count = 99; // a failing procedure may leave a partial result behind
    return false;
}

bool failingEval(EvalCtx* ctx, void*)
{
    see(ctx);
    return false;
}

class OutputTest : public ::testing::Test {
protected:
    // The record is a global shared by the tests, so it starts afresh for each one.
    void SetUp() override { g_seen = Seen(); }

    // A node whose Eval procedure is `eval` and whose node data is `data`.
    impl::Node* node(tq::quelt_sdk::interfaces::NodeEvalProc eval, void* data = nullptr)
    {
        auto* n = newNode("value", "src");
        n->m_nodeEvalProc = eval;
        n->m_data = data;
        // The fixture keeps the reference that `newNode` gave and releases it in `TearDown`; tests
        // use the returned pointer without releasing it.
        m_nodes.push_back(n);
        return n;
    }
    void TearDown() override
    {
        for (impl::Node* n : m_nodes) {
            // The data usually points to a local of the test body, which is gone by now. It is
            // cleared before the release so that the node's destruction never meets it.
            n->m_data = nullptr;
            n->decRef();
        }
    }

    std::vector<impl::Node*> m_nodes;
};

// ---- Attribute answers -----------------------------------------------------------------------------

TEST_F(OutputTest, UnsupportedTypesAreReportedAndStillBuilt)
{
    LogCapture log;
    // An unsupported type is logged but not refused: the object exists and answers for the type it
    // was given.
    Owned<impl::Output> output(new impl::Output(nullptr, String("o"), AttrType::Node));
    EXPECT_TRUE(log.has(LogType::Error, "Outputs of type Node are not supported."));
    EXPECT_EQ(output->type(), AttrType::Node);
    EXPECT_TRUE(output->isNode());

    log.clear();
    // A `DataType` instead of an `AttrType` makes a buffer output. Null then asks for a buffer of
    // any element type, while another type must match exactly.
    Owned<impl::Output> buffer(new impl::Output(nullptr, String("b"), DataType::Float));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(str(buffer->typeString()), std::string(tq::dataTypeName(DataType::Float)) + "[]");
    EXPECT_TRUE(buffer->isBuffer(DataType::Null));
    EXPECT_TRUE(buffer->isBuffer(DataType::Float));
    EXPECT_FALSE(buffer->isBuffer(DataType::Double));
}

TEST_F(OutputTest, LabelsDescriptionAndPath)
{
    Owned<impl::Output> orphan(new impl::Output(nullptr, String("outColor"), AttrType::Rgba));
    EXPECT_EQ(str(orphan->label(String("en"))), "outColor"); // no metadata: the name as stored
    EXPECT_EQ(str(orphan->desc()), "outColor");               // no node: the label alone
    EXPECT_EQ(str(orphan->path()), "outColor");

    // Metadata without a label already changes the answer: the name is now title cased instead of
    // returned as stored.
    auto* info = new impl::AttrInfo(AttrType::Rgba);
    orphan->setInfo(info);
    EXPECT_EQ(str(orphan->label(String("en"))), str(String("outColor").titleCased(true)));
    // The label comes first and the language second, the reverse of `m_labels.set` on a node.
    info->setLabel(String("Colour"), String("en"));
    EXPECT_EQ(str(orphan->label(String("en"))), "Colour");

    impl::Node* n = node(realEval);
    ifc::IOutput* owned = n->createOutput(String("outValue"), AttrType::Real);
    EXPECT_EQ(str(owned->path()), "src.outValue");
    // With a node, the description puts the node's label in front. This output has no metadata, so
    // its own part is the name as stored.
    EXPECT_EQ(str(owned->desc()), str(n->label(String("auto")) + " : " + String("outValue")));
}

TEST_F(OutputTest, ConnectedInputsByNameAndIndex)
{
    impl::Node* src = node(realEval);
    Owned<impl::Node> dst(newNode("t", "dst"));
    ifc::IOutput* output = src->createOutput(String("outValue"), AttrType::Real);
    ASSERT_TRUE(dst->createInput(String("Alpha"), AttrType::Real)->connect(output));
    ASSERT_TRUE(dst->createInput(String("beta"), AttrType::Real)->connect(output));

    // Input names are matched in any case: "ALPHA" finds "Alpha".
    EXPECT_EQ(output->inputNamed(String("ALPHA")), dst->inputAt(0));
    EXPECT_EQ(output->inputNamed(String("gamma")), nullptr);

    LogCapture log;
    // Two inputs are connected, so 2 is the first index past the end. It gives null and an error,
    // whereas an unknown name gives null.
    EXPECT_EQ(output->inputAt(2), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Index (2) out of range for Real 'outValue' [count=2]."));
    EXPECT_EQ(output->inputAt(1), dst->inputAt(1));
}

TEST_F(OutputTest, IndexOfAnOutputItsNodeNoLongerLists)
{
    impl::Node* n = node(realEval);
    ifc::IOutput* first = n->createOutput(String("a"), AttrType::Real);
    ifc::IOutput* second = n->createOutput(String("b"), AttrType::Real);
    EXPECT_EQ(second->index(), 1u);

    // Keeps the output alive past its removal from the node, so that it can still be asked for its
    // index.
    first->incRef();
    n->removeOutputAt(0);
    // Still pointing at the node, which does not list it any more.
    out(first)->m_node = n;
    LogCapture log;
    EXPECT_EQ(first->index(), 0u);
    EXPECT_TRUE(log.has(LogType::Error, "Output::index() called on orphan output 'src.a', returning 0."));
    // Takes back the pointer set by hand before the test's reference goes, so the output is not
    // destroyed while claiming a node that does not list it.
    out(first)->m_node = nullptr;
    first->decRef();
}

TEST_F(OutputTest, Hash)
{
    Owned<impl::Output> orphan(new impl::Output(nullptr, String("outValue"), AttrType::Real));
    // Without a node the hash is that of the name alone, and skipping the name, in any case,
    // leaves 0.
    EXPECT_EQ(orphan->hash(StringVector()), String("outValue").hash());
    EXPECT_EQ(orphan->hash(StringVector({String("OUTVALUE")})), 0u);

    impl::Node* n = node(realEval);
    ifc::IOutput* owned = n->createOutput(String("outValue"), AttrType::Real);
    unsigned long long const h = String("outValue").hash();
    unsigned long long const nodeHash = n->hash(StringVector());
    // With a node, the node's hash is folded in after the name, so a change to the node changes
    // the hashes of its outputs.
    EXPECT_EQ(owned->hash(StringVector()), impl::hashCombine(h, nodeHash));
    // A node skipped by type contributes nothing.
    EXPECT_EQ(owned->hash(StringVector({String("value")})), h);
}

// ---- Evaluation --------------------------------------------------------------------------------------

TEST_F(OutputTest, EvaluationSetsAndRestoresTheContext)
{
    int data = 0;
    impl::Node* n = node(realEval, &data);
    ifc::IOutput* output = n->createOutput(String("outValue"), AttrType::Real);

    EvalCtx ctx;
    Owned<impl::Output> previous(new impl::Output(nullptr, String("prev"), AttrType::Real));
    int previousData = 0;
    // Fills the context as if another output were being evaluated, which is the state a nested
    // evaluation must hand back.
    ctx.output = previous.get();
    ctx.nodeData = &previousData;

    double value = 0.0;
    ASSERT_TRUE(output->evalReal(value, &ctx));
    EXPECT_EQ(value, 0.5);
    EXPECT_EQ(g_seen.output, output);
    EXPECT_EQ(g_seen.nodeData, &data);
    // The procedure works on the caller's own context, not a copy, which is why the two fields
    // have to be put back afterwards.
    EXPECT_EQ(g_seen.ctx, &ctx);
    EXPECT_EQ(ctx.output, previous.get());
    EXPECT_EQ(ctx.nodeData, &previousData);
}

TEST_F(OutputTest, WithoutAContextANeutralOneIsMade)
{
    int data = 0;
    impl::Node* n = node(realEval, &data);
    ifc::IOutput* output = n->createOutput(String("outValue"), AttrType::Real);
    double value = 0.0;
    // Null is allowed for the context; the procedure still receives one with the output and the
    // node data filled in.
    ASSERT_TRUE(output->evalReal(value, nullptr));
    EXPECT_EQ(g_seen.output, output);
    EXPECT_EQ(g_seen.nodeData, &data);
    // Its UV pointer aims at its own storage, with no UV sets.
    EXPECT_EQ(g_seen.uvs, g_seen.ctx->projectedUvs);
}

TEST_F(OutputTest, FailuresLeaveTheResultAlone)
{
    Owned<impl::Output> orphan(new impl::Output(nullptr, String("o"), AttrType::Rgba));
    math::Rgbad colour{0.1, 0.2, 0.3, 0.4};
    // An output without a node has no procedure to run, so the call fails before anything is
    // written.
    EXPECT_FALSE(orphan->evalRgba(colour, nullptr));
    EXPECT_EQ(colour, (math::Rgbad{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(g_seen.calls, 0);

    impl::Node* n = node(bufferEval);
    ifc::IOutput* buffer = n->createOutput(String("outPoints"), DataType::Float);
    BufRef ref;
    // The 3 is a marker. `bufferEval` sets the count to 99 and then fails, so finding 3 afterwards
    // shows it wrote to something other than `ref`.
    ref.count = 3;
    EXPECT_FALSE(buffer->evalBuffer(ref, nullptr));
    EXPECT_EQ(ref.count, 3u);
    EXPECT_EQ(g_seen.calls, 1);

    // Not a buffer output: refused before the procedure.
    ifc::IOutput* real = node(failingEval)->createOutput(String("outValue"), AttrType::Real);
    EXPECT_FALSE(real->evalBuffer(ref, nullptr));
    EXPECT_EQ(g_seen.calls, 1);
    double value = 2.0;
    // The matching type does reach the procedure, so the count goes to 2; the refused buffer
    // request had left it at 1.
    EXPECT_FALSE(real->evalReal(value, nullptr));
    EXPECT_EQ(g_seen.calls, 2);
}

// A request in another type than the output's never lets the procedure write
// the output's type into the caller's smaller value.
TEST_F(OutputTest, RequestsInAnotherTypeAreConvertedThroughATemporary)
{
    ifc::IOutput* matrix = node(mat4Eval)->createOutput(String("outXform"), AttrType::Mat4);
    // One value and 15 canaries make 16 doubles, just what `mat4Eval` writes. Should it ever be
    // given `value` directly, the overrun would land in the canaries and be noticed.
    struct {
        double value = 1.0;
        double canary[15];
    } guarded;
    std::fill(std::begin(guarded.canary), std::end(guarded.canary), 42.0);
    EXPECT_FALSE(matrix->evalReal(guarded.value, nullptr)); // a matrix does not read as a real
    EXPECT_EQ(guarded.value, 1.0);
    EXPECT_TRUE(std::all_of(std::begin(guarded.canary), std::end(guarded.canary), [](double d) { return d == 42.0; }));
    // The procedure did run, into a temporary; it was the conversion afterwards that failed.
    EXPECT_EQ(g_seen.calls, 1);

    math::Mat3d m3{};
    EXPECT_TRUE(matrix->evalMat3(m3, nullptr));
    EXPECT_EQ(m3[0], 7.0);

    ifc::IOutput* real = node(realEval)->createOutput(String("outValue"), AttrType::Real);
    math::Vec3d v{};
    // A real spreads to all three components when read as a vector. There is no such reading as a
    // node, so the last request fails.
    EXPECT_TRUE(real->evalVec3(v, nullptr));
    EXPECT_EQ(v, (math::Vec3d{0.5, 0.5, 0.5}));
    ifc::INode* asNode = nullptr;
    EXPECT_FALSE(real->evalNode(asNode, nullptr));
}

// ---- Lifetime -----------------------------------------------------------------------------------------

TEST_F(OutputTest, DestroyingAnOutputUnconnectsItsInputsSilently)
{
    Owned<ConnectionNode> src(new ConnectionNode(nullptr, String("value"), String("src")));
    Owned<ConnectionNode> dst(new ConnectionNode(nullptr, String("t"), String("dst")));
    ifc::IOutput* output = src->createOutput(String("outValue"), AttrType::Real);
    ifc::IInput* input = dst->createInput(String("amount"), AttrType::Real);
    ASSERT_TRUE(input->connect(output));
    // Forgets the notification from connecting, so whatever the list holds later comes from the
    // removal.
    dst->connections.clear();

    // The node held the output, so this destroys it and `output` must not be used any more. The
    // input survives and has to lose its pointer.
    src->removeOutputNamed(String("outValue"));
    EXPECT_FALSE(input->connected());
    EXPECT_TRUE(dst->connections.empty());
}

TEST_F(OutputTest, CloneSharesMetadataAndDropsConnections)
{
    impl::Node* n = node(realEval);
    ifc::IOutput* output = n->createOutput(String("outValue"), AttrType::Real);
    output->setInfo(new impl::AttrInfo(AttrType::Real));
    Owned<impl::Node> dst(newNode("t", "dst"));
    ASSERT_TRUE(dst->createInput(String("amount"), AttrType::Real)->connect(output));

    // Counted once the original exists. The node "other" has no outputs, so the increase of one is
    // the copy alone.
    long long const before = impl_outputInstanceCount();
    Owned<impl::Node> other(newNode("value", "other"));
    Owned<impl::Output> copy(out(output)->clone(other.get()));
    EXPECT_EQ(impl_outputInstanceCount(), before + 1);
    // The very same metadata object, not an equal one: a change made through either output shows
    // in both.
    EXPECT_EQ(copy->info(), output->info());
    EXPECT_FALSE(copy->connected());
    EXPECT_EQ(str(copy->path()), "other.outValue");
    EXPECT_EQ(copy->type(), AttrType::Real);
}

} // namespace
