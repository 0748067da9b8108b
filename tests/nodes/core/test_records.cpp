// The shared procedure records: binding by name with an exact type check,
// the messages of a failed Init and Prep, the snapshot Prep takes and how
// Eval reads constant and connected inputs.

#include "nodes/core/records.h"

#include "tests/nodes/core/records_fixture.h"

#include <vector>

namespace {

using namespace records_test;
using tq::nodes::InputInfo;
using tq::nodes::OutputInfo;

// A record as a node type of the library lays it out: inputs, then outputs.
struct Probe {
    InputInfo<double> gain{String("gain")};
    InputInfo<String> label{String("label")};
    InputInfo<tq::math::Vec2d> uvCoord{String("uvCoord")};
    OutputInfo outValue{String("outValue")};
    OutputInfo outLabel{String("outLabel")};
};

bool probeInit(ifc::INode* node, void** data)
{
    Probe* const probe = tq::nodes::initRecord<Probe>(node, data);
    return probe && tq::nodes::bindInputs(node, probe->gain, probe->label, probe->uvCoord) &&
           tq::nodes::bindOutputs(node, probe->outValue, probe->outLabel);
}

bool probePrep(ifc::INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* probe = static_cast<Probe*>(data);
    return tq::nodes::prepInputs(probe->gain, probe->label, probe->uvCoord);
}

// Reads "gain" before it looks at the output, as the library's types do.
bool probeEval(EvalCtx* ctx, void* out)
{
    Probe const* const probe = tq::nodes::evalRecord<Probe>(ctx);
    if (!probe)
        return false;
    double const gain = tq::nodes::readInput(probe->gain, ctx);
    if (tq::nodes::asks(ctx, probe->outValue)) {
        if (!out)
            return false;
        *static_cast<double*>(out) = gain;
        return true;
    }
    if (tq::nodes::asks(ctx, probe->outLabel)) {
        if (!out)
            return false;
        *static_cast<String*>(out) = tq::nodes::readInput(probe->label, ctx);
        return true;
    }
    return false;
}

// A source that answers from the context it is evaluated with: the instance
// hash as "out", and nothing at all without one.
bool sourceEval(EvalCtx* ctx, void* out)
{
    if (!ctx || ctx->hash == 0)
        return false;
    *static_cast<double*>(out) = static_cast<double>(ctx->hash);
    return true;
}

using Records = RecordsScene;

TEST_F(Records, BindingStopsAtTheFirstRecordThatFailsAndKeepsTheRecord)
{
    struct Case {
        char const* type;
        std::vector<std::string> messages; // in order: the error, then the warning
        int bound;                         // records bound, in record order
    };
    Case const cases[] = {
        {"probe", {}, 5},
        {"probeWithoutLabel",
         {"2 Input 'label' not found on node 'n'.", "1 nodeInit() failed for label"}, 1},
        {"probeWithIntGain", {"2 Wrong type for 'n.gain': Int", "1 nodeInit() failed for gain"}, 0},
        // The node's own output lookup reports the missing output first.
        {"probeWithoutOutLabel",
         {"2 Output 'outLabel' not found in 'probeWithoutOutLabel' node 'n'.",
          "2 Output 'outLabel' not found on node 'n'.", "1 nodeInit() failed for outLabel"},
         4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        impl::Node* node = make(c.type, "n");
        ASSERT_NE(node, nullptr);
        LogCapture log;
        void* data = nullptr;
        EXPECT_EQ(probeInit(node, &data), c.bound == 5);
        std::vector<std::string> messages;
        for (auto const& [type, text] : log.entries())
            messages.push_back(std::to_string(static_cast<int>(type)) + " " + text);
        EXPECT_EQ(messages, c.messages);

        // The record stays, bound up to the failure and untouched after it.
        ASSERT_NE(data, nullptr);
        auto* probe = static_cast<Probe*>(data);
        void const* const bound[] = {probe->gain.input, probe->label.input, probe->uvCoord.input,
                                     probe->outValue.output, probe->outLabel.output};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(bound[i] != nullptr, i < c.bound) << "record " << i;
        EXPECT_EQ(probe->uvCoord.isUvCoord, c.bound > 2);
        EXPECT_FALSE(probe->gain.isUvCoord);
        EXPECT_EQ(probe->gain.input, c.bound > 0 ? in(node, "gain") : nullptr);
        EXPECT_TRUE(tq::nodes::freeRecord<Probe>(&data));
        EXPECT_EQ(data, nullptr);
        scene->removeNode(node);
    }
}

TEST_F(Records, ASecondInitBindsTheSameRecordAgainAndResetsItsSnapshots)
{
    impl::Node* node = make("probe", "n");
    void* data = nullptr;
    ASSERT_TRUE(probeInit(node, &data));
    ASSERT_TRUE(probePrep(node, data));
    auto* const probe = static_cast<Probe*>(data);
    EXPECT_EQ(probe->gain.value, 0.5);
    EXPECT_EQ(str(probe->label.value), "first");
    EXPECT_TRUE(probe->gain.constant);

    void* const first = data;
    ASSERT_TRUE(probeInit(node, &data));
    EXPECT_EQ(data, first);
    EXPECT_EQ(probe->gain.input, in(node, "gain"));
    EXPECT_EQ(probe->outLabel.output, out(node, "outLabel"));
    EXPECT_EQ(probe->gain.value, 0.0);
    EXPECT_TRUE(probe->label.value.isEmpty());
    EXPECT_FALSE(probe->gain.constant); // read live until the next Prep
    EXPECT_TRUE(probe->uvCoord.isUvCoord);
    tq::nodes::freeRecord<Probe>(&data);
}

TEST_F(Records, InitAndPrepRefuseWhatTheyCannotWorkOn)
{
    impl::Node* node = make("probeWithoutLabel", "n");
    void* data = nullptr;
    {
        LogCapture log;
        EXPECT_FALSE(probeInit(nullptr, &data));
        EXPECT_EQ(data, nullptr);
        EXPECT_TRUE(log.has(tq::LogType::Error, "Null node passed to initNodeInfo."));
    }
    ASSERT_FALSE(probeInit(node, &data));
    {
        LogCapture log;
        EXPECT_FALSE(probePrep(nullptr, data));
        EXPECT_FALSE(probePrep(node, nullptr));
        EXPECT_TRUE(log.has(tq::LogType::Error, "Null node passed to getNodeInfo."));
        EXPECT_TRUE(log.has(tq::LogType::Error, "Null data passed to getNodeInfo."));
    }
    // The unbound "label" stops Prep after "gain" was refreshed.
    in(node, "gain")->setReal(2.0);
    LogCapture log;
    EXPECT_FALSE(probePrep(node, data));
    EXPECT_EQ(log.entries(), (std::vector<LogCapture::Entry>{
                                 {tq::LogType::Error, "Cannot prep 'label' due to null input."},
                                 {tq::LogType::Warning, "nodePrep() failed for label"}}));
    EXPECT_EQ(static_cast<Probe*>(data)->gain.value, 2.0);
    // Neither Init nor Prep reached "uvCoord": it is as it was made.
    EXPECT_TRUE(static_cast<Probe*>(data)->uvCoord.constant);
    EXPECT_FALSE(static_cast<Probe*>(data)->uvCoord.isUvCoord);
    tq::nodes::freeRecord<Probe>(&data);
    EXPECT_TRUE(tq::nodes::freeRecord<Probe>(&data)); // an empty slot stays empty
    EXPECT_EQ(data, nullptr);
}

TEST_F(Records, AnUnconnectedInputAnswersItsSnapshotUntilTheNextPrep)
{
    impl::Node* node = make("probe", "n");
    void* data = nullptr;
    ASSERT_TRUE(probeInit(node, &data));
    ASSERT_TRUE(probePrep(node, data));
    EvalCtx ctx = asking(out(node, "outValue"), data);
    double value = -1.0;
    ASSERT_TRUE(probeEval(&ctx, &value));
    EXPECT_EQ(value, 0.5);

    in(node, "gain")->setReal(3.0);
    in(node, "label")->setString(String("second"));
    ASSERT_TRUE(probeEval(&ctx, &value));
    EXPECT_EQ(value, 0.5);
    String label;
    EvalCtx labelCtx = asking(out(node, "outLabel"), data);
    ASSERT_TRUE(probeEval(&labelCtx, &label));
    EXPECT_EQ(str(label), "first");

    ASSERT_TRUE(probePrep(node, data));
    ASSERT_TRUE(probeEval(&ctx, &value));
    EXPECT_EQ(value, 3.0);
    ASSERT_TRUE(probeEval(&labelCtx, &label));
    EXPECT_EQ(str(label), "second");
    tq::nodes::freeRecord<Probe>(&data);
}

TEST_F(Records, AConnectedInputReadsLiveWithTheCallersContext)
{
    impl::Node* source = make("source", "s");
    source->m_nodeEvalProc = &sourceEval;
    impl::Node* node = make("probe", "n");
    in(node, "gain")->setReal(0.25);
    ASSERT_TRUE(in(node, "gain")->connect(out(source, "out")));
    void* data = nullptr;
    ASSERT_TRUE(probeInit(node, &data));
    ASSERT_TRUE(probePrep(node, data));
    auto const* probe = static_cast<Probe const*>(data);
    EXPECT_FALSE(probe->gain.constant);
    EXPECT_EQ(probe->gain.value, 0.25); // Prep reads the stored value, never the source

    EvalCtx ctx = asking(out(node, "outValue"), data);
    ctx.hash = 7;
    double value = 0.0;
    ASSERT_TRUE(probeEval(&ctx, &value));
    EXPECT_EQ(value, 7.0);
    // The nested evaluation hands the context back as it found it.
    EXPECT_EQ(ctx.output, out(node, "outValue"));
    EXPECT_EQ(ctx.nodeData, data);

    ctx.hash = 0; // the source answers nothing: the snapshot stands in
    ASSERT_TRUE(probeEval(&ctx, &value));
    EXPECT_EQ(value, 0.25);
    tq::nodes::freeRecord<Probe>(&data);
}

TEST_F(Records, TheTextureCoordinateIsNeverConstant)
{
    impl::Node* node = make("probe", "n");
    in(node, "uvCoord")->setVec2(tq::math::Vec2d{0.25, 0.75});
    void* data = nullptr;
    ASSERT_TRUE(probeInit(node, &data));
    ASSERT_TRUE(probePrep(node, data));
    auto const* probe = static_cast<Probe const*>(data);
    EXPECT_FALSE(probe->uvCoord.constant);
    EXPECT_TRUE(probe->label.constant);

    EvalCtx ctx;
    EXPECT_EQ(tq::nodes::readInput(probe->uvCoord, &ctx), (tq::math::Vec2d{0.25, 0.75}));
    // Read live, the coordinate comes from the context's first UV set.
    tq::quelt::float2 const uvs[16] = {{1.5f, 0.25f}};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    EXPECT_EQ(tq::nodes::readInput(probe->uvCoord, &ctx), (tq::math::Vec2d{0.5, 0.25}));
    tq::nodes::freeRecord<Probe>(&data);
}

TEST_F(Records, EvalAnswersOnlyTheOutputsItBoundAndNeedsSomewhereToWrite)
{
    impl::Node* node = make("probeWithoutOutLabel", "n");
    impl::Node* other = make("probe", "o");
    void* data = nullptr;
    ASSERT_FALSE(probeInit(node, &data)); // "outLabel" stays unbound
    double value = -1.0;
    EvalCtx none = asking(nullptr, data);
    EXPECT_FALSE(probeEval(&none, &value)); // the unbound record matches no request
    EvalCtx foreign = asking(out(other, "outValue"), data);
    EXPECT_FALSE(probeEval(&foreign, &value));
    EvalCtx own = asking(out(node, "outValue"), data);
    EXPECT_FALSE(probeEval(&own, nullptr));
    EXPECT_FALSE(probeEval(nullptr, &value));
    EvalCtx noData = asking(out(node, "outValue"), nullptr);
    EXPECT_FALSE(probeEval(&noData, &value));
    EXPECT_EQ(value, -1.0);
    EXPECT_TRUE(probeEval(&own, &value));
    tq::nodes::freeRecord<Probe>(&data);
}

} // namespace
