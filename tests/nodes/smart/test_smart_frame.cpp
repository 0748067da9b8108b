// The procedure frame every smart material shares, on a small smart type of
// the tests' own: one hidden diffuse node whose reflectance mirrors the
// type's colour.

#include "nodes/smart/smart_frame.h"
#include "tests/nodes/smart/smart_fixture.h"

namespace {

using namespace smart_test;
using tq::quelt_sdk::EvalCtx;

// The record kept as the node's data. Init binds its members to the node's inputs and output by
// name, prep refreshes the inputs and stores the root's id in outNode, and eval answers from that
// id, so the three procedures must be given the same record.
struct TinyData {
    tq::quelt_sdk::InputInfo<tq::math::Rgbad> color{String("color")};
    tq::quelt_sdk::InputInfo<double> amount{String("amount")};
    tq::nodes::SmartOutNode outNode;
};

// The && chain stops at the first member that cannot be bound, so the warning names that one. With
// an int amount, color is already bound when amount fails, and outNode is not tried.
bool tinyInit(ifc::INode* node, void** data)
{
    // If data already points at a record it is kept, along with the root id in it.
    TinyData* const record = tq::nodes::initRecord<TinyData>(node, data);
    return record && tq::nodes::bindInputs(node, record->color, record->amount) &&
           tq::nodes::bindOutNode(node, record->outNode);
}

bool tinyPrep(ifc::INode* node, void* data)
{
    // The lambda runs on the record of this node. A null node, null data or an input that cannot
    // be prepared gives a null record, and the prep then leaves before it creates or changes a
    // hidden node.
    TinyData* const record = tq::nodes::beginSmartPrep<TinyData>(
        node, data, [](TinyData& d) { return tq::nodes::prepInputs(d.color, d.amount); });
    if (!record)
        return false;
    Node self(node);
    // The hidden name is the owner's id plus the suffix, so "t" and "_base" give "t_base". A later
    // prep finds the node under that name again, so the suffix must not vary between preps.
    Node diffuse = tq::nodes::hiddenNode(self.scene(true), self, "_base", "orenNayar");
    // Carries over the constant and the connection, and also removes a connection that the source
    // no longer has.
    tq::nodes::mirror(diffuse["reflectance"], self["color"]);
    // From here on eval answers with this id; before the first prep it is empty.
    record->outNode.rootId = diffuse.id();
    return true;
}

bool tinyEval(EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<TinyData>(ctx, out);
}

// The node is not used, so a null node is accepted. The pointer behind data is null afterwards,
// which makes a second call harmless.
bool tinyFree(ifc::INode*, void** data)
{
    return tq::nodes::freeRecord<TinyData>(data);
}

// The two failing types each break one step of tinyInit: an int amount does not fit the InputInfo
// of double, and the type without bases has no outNode to bind.
constexpr char const* kTinyTypes = R"({
    "tiny": {
        "bases": [ "smart", "material" ],
        "inputs": {
            "color": { "type": "rgba", "value": { "r": 0.25, "g": 0.5, "b": 0.75, "a": 1 } },
            "amount": { "type": "real", "value": 2 }
        }
    },
    "tinyWithIntAmount": {
        "bases": [ "smart", "material" ],
        "inputs": { "color": { "type": "rgba" }, "amount": { "type": "int" } }
    },
    "tinyWithoutOutput": { "inputs": { "color": { "type": "rgba" }, "amount": { "type": "real" } } }
})";

class SmartFrame : public SmartScene {
protected:
    // The order matters: the types must be parsed before their definitions can be found, and the
    // procedures must be set on the definitions before a node is made from them.
    void SetUp() override
    {
        SmartScene::SetUp();
        ASSERT_TRUE(scene.parseDefs(String(kTinyTypes)));
        for (char const* type : {"tiny", "tinyWithIntAmount", "tinyWithoutOutput"}) {
            auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(scene.findDef(String(type)).get());
            // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test
            // goes on with a type that lacks its procedures.
            ASSERT_NE(def, nullptr) << type;
            def->m_nodeInitProc = &tinyInit;
            def->m_nodePrepProc = &tinyPrep;
            def->m_nodeEvalProc = &tinyEval;
            def->m_nodeFreeProc = &tinyFree;
        }
        // Tests use this node's data without calling tinyInit themselves, so making it has to run
        // the init procedure.
        tiny = make("tiny", "t");
    }

    // Eval as the output's evaluation calls it, for the given output.
    static bool eval(Node const& node, ifc::IOutput* output, String& result)
    {
        EvalCtx ctx;
        ctx.output = output;
        ctx.nodeData = node.get()->data();
        // The output is untyped; for outNode the caller must pass the address of a String.
        return tinyEval(&ctx, &result);
    }

    ifc::IOutput* outNode() const { return tiny.get()->outputNamed(String("outNode")); }

    Node tiny;
};

TEST_F(SmartFrame, EvalServesOutNodeOnlyEmptyUntilThePrep)
{
    // A filled string tells an empty answer, which overwrites it, from a refusal, which leaves it
    // alone.
    String result("untouched");
    EXPECT_TRUE(eval(tiny, outNode(), result));
    EXPECT_STREQ(result.buf(), "");

    Node other = make("checker", "other");
    result = String("untouched");
    // The context pairs tiny's data with another node's output, so eval has to compare the output
    // with the bound one and not just check it for null.
    EXPECT_FALSE(eval(tiny, other.get()->outputNamed(String("outColor")), result));
    EXPECT_FALSE(eval(tiny, nullptr, result));
    EXPECT_STREQ(result.buf(), "untouched");
    EXPECT_FALSE(tinyEval(nullptr, &result));
    EvalCtx noData;
    noData.output = outNode();
    EXPECT_FALSE(tinyEval(&noData, &result));
    EvalCtx ctx;
    ctx.output = outNode();
    ctx.nodeData = tiny.get()->data();
    EXPECT_FALSE(tinyEval(&ctx, nullptr));

    ASSERT_TRUE(tiny.nodePrep());
    EXPECT_TRUE(eval(tiny, outNode(), result));
    EXPECT_STREQ(result.buf(), "t_base");
    // The same answer must come through the ordinary output path, not just from the direct call.
    EXPECT_STREQ(tiny.output(String("outNode")).asString().buf(), "t_base");
}

TEST_F(SmartFrame, ASecondPrepFindsTheNetworkAgain)
{
    ASSERT_TRUE(tiny.nodePrep());
    Snapshot const first = snapshot(tiny);
    std::size_t const nodes = nodeCount();
    // The equal node count shows that "t_base" was found and not made twice; the equal snapshot
    // shows that its values did not drift.
    ASSERT_TRUE(tiny.nodePrep());
    EXPECT_EQ(nodeCount(), nodes);
    EXPECT_EQ(snapshot(tiny), first);
}

TEST_F(SmartFrame, MirroredInputsFollowTheSourceConnectionAndConstant)
{
    Node texture = make("checker", "tex");
    connect(tiny["color"], texture, "outColor");
    ASSERT_TRUE(tiny.nodePrep());
    network_snapshot::expectRows(snapshot(tiny), {{"_base reflectance", "(0.25, 0.5, 0.75, 1) <- tex.outColor"}});

    // The hidden node still has its link at this point; the prep must remove it.
    tiny["color"].disconnect();
    ASSERT_TRUE(tiny.nodePrep());
    network_snapshot::expectRows(snapshot(tiny), {{"_base reflectance", "(0.25, 0.5, 0.75, 1)"}});
}

TEST_F(SmartFrame, AnyNodeUnderAHiddenNameIsReused)
{
    // The type is not compared: a checker sitting under "t_base" is taken in place of the
    // orenNayar node, and the prep still succeeds.
    Node squatter = make("checker", "t_base");
    ASSERT_TRUE(tiny.nodePrep());
    EXPECT_EQ(scene.findNode(String("t_base")), squatter);
    EXPECT_STREQ(tiny.output(String("outNode")).asString().buf(), "t_base");
}

TEST_F(SmartFrame, FreeIsSafeTwiceAndBeforeInit)
{
    void* data = nullptr;
    EXPECT_TRUE(tinyFree(nullptr, &data));
    // Init fills a separate pointer here, so the frees below release this record and not the one
    // the node owns.
    ASSERT_TRUE(tinyInit(tiny.get(), &data));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(tinyFree(tiny.get(), &data));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(tinyFree(tiny.get(), &data));
    EXPECT_EQ(data, nullptr);
}

TEST_F(SmartFrame, ReInitKeepsTheRootIdOfTheLastPrep)
{
    ASSERT_TRUE(tiny.nodePrep());
    // Init works on a copy of the pointer, so a newly allocated record would show up as a
    // difference from the node's own data.
    void* data = tiny.get()->data();
    ASSERT_TRUE(tinyInit(tiny.get(), &data));
    EXPECT_EQ(data, tiny.get()->data());
    String result;
    // No prep has run since the second init, so "t_base" can only come from the kept record.
    EXPECT_TRUE(eval(tiny, outNode(), result));
    EXPECT_STREQ(result.buf(), "t_base");
}

// Each failure names its cause, then says which procedure failed for what.
TEST_F(SmartFrame, FailuresReportTheirCauseThenTheProcedure)
{
    struct Case {
        char const* type;
        char const* error;
        char const* warning;
    };
    Case const cases[] = {
        {"tinyWithIntAmount", "Wrong type for '", "nodeInit() failed for amount"},
        {"tinyWithoutOutput", "Output 'outNode' not found on node 'x'.", "nodeInit() failed for outNode"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        tq_test::LogCapture log;
        Node node = make(c.type, "x");
        void* data = nullptr;
        EXPECT_FALSE(tinyInit(node.get(), &data));
        // A prefix is enough, as the rest of the message may carry details that do not matter
        // here.
        EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, c.error)) << log.all();
        EXPECT_TRUE(log.contains(tq::LogType::Warning, c.warning)) << log.all();
        // A failed init can leave a record behind, since the record comes before the bindings; it
        // still has to be freed.
        tinyFree(node.get(), &data);
        // Both cases use the name "x", so the node must go before the next one is made.
        scene.removeNode(node);
    }

    tq_test::LogCapture log;
    void* data = nullptr;
    EXPECT_FALSE(tinyInit(nullptr, &data));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Null node passed to initNodeInfo.")) << log.all();
    EXPECT_FALSE(tinyPrep(nullptr, tiny.get()->data()));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Null node passed to getNodeInfo.")) << log.all();
    EXPECT_FALSE(tinyPrep(tiny.get(), nullptr));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Null data passed to getNodeInfo.")) << log.all();

    // Its members know their names but have no inputs bound. The first one prepared is color,
    // hence the name in both messages.
    TinyData unbound;
    EXPECT_FALSE(tinyPrep(tiny.get(), &unbound));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Cannot prep 'color' due to null input.")) << log.all();
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for color")) << log.all();
}

// Growth of a hidden array ends, with one warning, when appending cannot
// grow it: a node of another type under the hidden name has no such array.
TEST_F(SmartFrame, GrowingAnArrayStopsWhereItCannotGrow)
{
    Node blend = make("blendMaterial", "b");
    EXPECT_TRUE(tq::nodes::growElements(blend["materials"], 3));
    EXPECT_EQ(blend["materials"].inputCount(), 3u);
    // The count is a minimum: asking for 2 leaves the three elements in place.
    EXPECT_TRUE(tq::nodes::growElements(blend["materials"], 2));
    EXPECT_EQ(blend["materials"].inputCount(), 3u);

    Node lambert = make("lambert", "l");
    tq_test::LogCapture log;
    EXPECT_FALSE(tq::nodes::growElements(lambert["materials"], 4));
    std::size_t warnings = 0;
    // Counts the warnings that start with the node's name; rfind from position 0 is a prefix test.
    // Four elements were asked for, yet the first failure must end the loop.
    for (auto const& entry : log.entries())
        warnings += entry.first == tq::LogType::Warning && entry.second.rfind("Node 'l'", 0) == 0;
    EXPECT_EQ(warnings, 1u) << log.all();
}

TEST(SmartColour, AComponentAboveOneMeansTheEightBitScale)
{
    struct Case {
        tq::math::Rgbad given, expected;
    };
    // This is 1/255, so 200 becomes about 0.784.
    double const k = 0.00392156862745098;
    // The limit is strict and covers alpha. A component of exactly 1.0 leaves the colour alone,
    // 1.0000001 scales it, and an alpha of 2 scales the three 0.5 components with it. Once scaled,
    // an alpha of 1 ends up as 1/255.
    Case const cases[] = {
        {{0.5, 0.25, 1.0, 1.0}, {0.5, 0.25, 1.0, 1.0}},
        {{200, 100, 50, 1}, {200 * k, 100 * k, 50 * k, k}},
        {{0.5, 0.5, 0.5, 2}, {0.5 * k, 0.5 * k, 0.5 * k, 2 * k}},
        {{1.0000001, 0, 0, 1}, {1.0000001 * k, 0, 0, k}},
    };
    for (Case const& c : cases) {
        tq::math::Rgbad const got = tq::nodes::scaledIfEightBit(c.given[0], c.given[1], c.given[2], c.given[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << c.given[0] << " component " << i;
    }
}

} // namespace
