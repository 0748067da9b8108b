// The quick material's record procedures: Init's binding and its failures,
// the priority Changed gives each type, and Eval and Free of the record.

#include "tests/nodes/smart/quick_fixture.h"

#include <limits>

namespace {

using namespace quick_test;
using tq::quelt_sdk::EvalCtx;
using tq::nodes::QuickMaterialData;

// Quick types with one fault each, for Init to meet.
constexpr char const* kFaultyTypes = R"({
    "quickWithoutSpecularity": {
        "bases": [ "smart", "material" ],
        "inputs": { "type": { "type": "string" }, "color": { "type": "rgba" }, "roughness": { "type": "real" } },
        "outputs": { "outColor": { "type": "rgba" } }
    },
    "quickWithTextRoughness": {
        "bases": [ "smart", "material" ],
        "inputs": { "type": { "type": "string" }, "color": { "type": "rgba" }, "roughness": { "type": "string" },
                    "specularity": { "type": "real" } },
        "outputs": { "outColor": { "type": "rgba" } }
    },
    "quickWithoutOutColor": {
        "bases": [ "smart", "material" ],
        "inputs": { "type": { "type": "string" }, "color": { "type": "rgba" }, "roughness": { "type": "real" },
                    "specularity": { "type": "real" } }
    }
})";

using QuickRecord = QuickScene;

TEST_F(QuickRecord, InitBindsEveryRecordAndASecondInitKeepsTheRootName)
{
    // The inputs and outputs are compared by address: the record must point at the node's own
    // objects. The root name stays empty until a Prep has chosen a root.
    QuickMaterialData const& quick = record();
    for (auto const* input : {quick.type.input, quick.color.input, quick.roughness.input, quick.specularity.input})
        EXPECT_NE(input, nullptr);
    EXPECT_EQ(quick.type.input, q1["type"].get());
    EXPECT_EQ(quick.specularity.input, q1["specularity"].get());
    EXPECT_EQ(quick.outNode.output, q1.output(String("outNode")).get());
    EXPECT_EQ(quick.outColor.output, q1.output(String("outColor")).get());
    EXPECT_TRUE(quick.rootName.isEmpty());

    ASSERT_TRUE(q1.nodePrep());
    // Starts from the node's existing record, so Init finds the slot filled. It must bind that
    // record again and not allocate another, which would lose the root name Prep stored in it.
    void* data = q1.get()->data();
    ASSERT_TRUE(quickMaterialInit(q1.get(), &data));
    EXPECT_EQ(data, q1.get()->data());
    EXPECT_STREQ(record().rootName.buf(), "q1_diffuse");
    EXPECT_EQ(record().color.input, q1["color"].get());
}

TEST_F(QuickRecord, InitFailuresNameTheCauseAndKeepTheRecord)
{
    ASSERT_TRUE(scene.parseDefs(String(kFaultyTypes)));
    struct Case {
        char const* type;
        char const* error;
        char const* warning;
        // Shows how far Init came. The specularity is unbound when the roughness fails and bound
        // when only an output fails, so inputs are bound in order and before the outputs.
        bool specularityBound;
    };
    Case const cases[] = {
        {"quickWithoutSpecularity", "Input 'specularity' not found on node 'x'.", "nodeInit() failed for specularity",
         false},
        {"quickWithTextRoughness", "Wrong type for 'x.roughness': String", "nodeInit() failed for roughness", false},
        {"quickWithoutOutColor", "Output 'outColor' not found on node 'x'.", "nodeInit() failed for outColor", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        Node node = make(c.type, "x");
        // An empty slot makes Init allocate a record. It hangs on this local pointer, so the test
        // has to free it itself.
        void* data = nullptr;
        tq_test::LogCapture log;
        EXPECT_FALSE(quickMaterialInit(node.get(), &data));
        EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, c.error)) << log.dump();
        EXPECT_TRUE(log.has(tq::LogType::Warning, c.warning)) << log.dump();
        // Ends the test on a null pointer because the lines below read through it. Keeping a
        // partly bound record after a failure lets Free clean it up in the usual way.
        ASSERT_NE(data, nullptr) << "the record stays in the slot";
        auto const* quick = static_cast<QuickMaterialData const*>(data);
        EXPECT_NE(quick->type.input, nullptr);
        EXPECT_NE(quick->color.input, nullptr);
        EXPECT_EQ(quick->specularity.input != nullptr, c.specularityBound);
        EXPECT_EQ(quick->outColor.output, nullptr);
        EXPECT_TRUE(quickMaterialFree(node.get(), &data));
        EXPECT_EQ(data, nullptr);
        // Frees the name 'x' for the next case, since the expected messages contain it.
        scene.removeNode(node);
    }

    tq_test::LogCapture log;
    void* data = nullptr;
    // Without a node Init fails before it allocates, so the slot stays null and there is nothing
    // to free.
    EXPECT_FALSE(quickMaterialInit(nullptr, &data));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(log.has(tq::LogType::Error, "Null node passed to initNodeInfo.")) << log.dump();
}

TEST_F(QuickRecord, ChangingTheTypeSetsItsPriority)
{
    struct Case {
        char const* type;
        long long priority;
    };
    // The type is matched exactly: a capital letter or a trailing space makes it an unknown name,
    // which gets 0 just like metal, diffuse and the empty string.
    Case const cases[] = {
        {"liquid", 2}, {"glass", 1}, {"gem", 1}, {"archGlass", 1}, {"metal", 0},
        {"Liquid", 0}, {"liquid ", 0}, {"diffuse", 0}, {"", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        // No type maps to 5, so finding 0 afterwards proves that the priority was written and not
        // merely left alone.
        q1["priority"].setInt(5); // the user's own, replaced by each type change
        q1["type"].setString(String(c.type));
        EXPECT_EQ(q1["priority"].asInt(), c.priority);
    }

    // Setting glass gives priority 1, which the 7 then replaces. The roughness and colour changes
    // that follow must not bring the 1 back.
    q1["type"].setString(String("glass"));
    q1["priority"].setInt(7);
    q1["roughness"].setReal(40.0);
    q1["color"].setRgba(tq::math::Rgbad{1, 0, 0, 1});
    EXPECT_EQ(q1["priority"].asInt(), 7) << "only a change of the type sets it";

    // A null input is accepted and reported as success.
    EXPECT_TRUE(quickMaterialChanged(nullptr));
}

TEST_F(QuickRecord, ChangedReadsTheStoredTypeOfAConnectedOne)
{
    Node text = make("string", "text");
    text["value"].setString(String("liquid"));
    q1["type"].setString(String("metal"));
    connect(q1["type"], text, "outValue");
    // Confirms that the connection delivers "liquid", which would mean priority 2. The 0 expected
    // below can then only come from the stored "metal".
    EXPECT_STREQ(q1["type"].asString(true, nullptr).buf(), "liquid");
    q1["priority"].setInt(9);
    // Called directly with the type input, to have the priority set again now that the connection
    // is in place.
    quickMaterialChanged(q1["type"].get());
    EXPECT_EQ(q1["priority"].asInt(), 0);
}

// ---- Eval and Free ------------------------------------------------------------------------------

// An Eval that always fails, for a colour whose evaluation cannot succeed.
bool failingEval(EvalCtx*, void*)
{
    return false;
}

// An Eval that answers the context's position as a colour, to show which
// context a connected colour is evaluated in.
bool positionEval(EvalCtx* ctx, void* out)
{
    *static_cast<tq::math::Rgbad*>(out) = tq::math::Rgbad{ctx->position[0], 0, 0, 1};
    return true;
}

class QuickEval : public QuickScene {
protected:
    bool eval(ifc::IOutput* output, void* out, EvalCtx* base = nullptr) const
    {
        // Starts from a copy of the caller's context, so its position survives and the caller's
        // own object is not altered. The output and the record are then always replaced by the
        // ones under test.
        EvalCtx ctx = base ? *base : EvalCtx();
        ctx.output = output;
        ctx.nodeData = q1.get()->data();
        return quickMaterialEval(&ctx, out);
    }

    ifc::IOutput* output(char const* name) const { return q1.output(String(name)).get(); }
};

TEST_F(QuickEval, OutNodeIsEmptyBeforeThePrepThenTheRoot)
{
    // The starting text shows that Eval writes an empty name before the first Prep and does not
    // just leave the string alone.
    String name("untouched");
    EXPECT_TRUE(eval(output("outNode"), &name));
    EXPECT_STREQ(name.buf(), "");
    // A null destination is refused for both outputs.
    EXPECT_FALSE(eval(output("outNode"), nullptr));
    EXPECT_FALSE(eval(output("outColor"), nullptr));

    ASSERT_TRUE(q1.nodePrep());
    EXPECT_TRUE(eval(output("outNode"), &name));
    EXPECT_STREQ(name.buf(), "q1_diffuse");
    EXPECT_EQ(outNode(), "q1_diffuse");
}

TEST_F(QuickEval, ServesOnlyItsTwoOutputsAndOnlyWithItsRecord)
{
    Node other = make("checker", "other");
    tq::math::Rgbad colour{9, 9, 9, 9};
    // The foreign output is also called outColor and q1's record is supplied, so Eval must tell
    // outputs apart by identity and not by name.
    EXPECT_FALSE(eval(other.get()->outputNamed(String("outColor")), &colour));
    EXPECT_FALSE(eval(nullptr, &colour));
    // A refused call leaves the destination as it was.
    EXPECT_EQ(colour[0], 9.0);
    EXPECT_FALSE(quickMaterialEval(nullptr, &colour));
    // Has a valid output but no record, the one part the eval() helper would otherwise fill in.
    EvalCtx noData;
    noData.output = output("outColor");
    EXPECT_FALSE(quickMaterialEval(&noData, &colour));
    EXPECT_EQ(colour[0], 9.0);
}

TEST_F(QuickEval, AConstantColourIsThePrepsSnapshot)
{
    q1["color"].setRgba(tq::math::Rgbad{0.1, 0.2, 0.3, 0.4});
    ASSERT_TRUE(q1.nodePrep());
    // Changed after the Prep and without another one, so Eval must still return the earlier
    // colour, including its alpha of 0.4.
    q1["color"].setRgba(tq::math::Rgbad{0.9, 0.9, 0.9, 1});
    tq::math::Rgbad colour;
    ASSERT_TRUE(eval(output("outColor"), &colour));
    EXPECT_EQ(colour, (tq::math::Rgbad{0.1, 0.2, 0.3, 0.4}));
}

TEST_F(QuickEval, AConnectedColourIsEvaluatedInTheCallersContextElseTheSnapshot)
{
    auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(scene.findDef(String("color")).get());
    ASSERT_NE(def, nullptr);
    // A node keeps the Eval its definition had when it was made. Swapping the procedure between
    // the two make() calls gives echo the position and failing the failure, so the order of these
    // lines matters.
    def->m_nodeEvalProc = &positionEval;
    Node echo = make("color", "echo");
    def->m_nodeEvalProc = &failingEval;
    Node failing = make("color", "failing");

    connect(q1["color"], echo, "outColor");
    // The stored colour lies under the connection. Prep keeps it as the fallback, and it must not
    // show while the connected colour can be evaluated.
    q1["color"].setRgba(tq::math::Rgbad{0.1, 0.2, 0.3, 0.4});
    ASSERT_TRUE(q1.nodePrep());
    // Both positions are exact in float and double, so the colours can be compared for equality.
    // Two different ones show that the result is not cached from Prep.
    for (float x : {0.25f, 0.75f}) {
        SCOPED_TRACE(x);
        EvalCtx at;
        at.position = tq::math::Pos3f{x, 0.0f, 0.0f};
        tq::math::Rgbad colour;
        ASSERT_TRUE(eval(output("outColor"), &colour, &at));
        EXPECT_EQ(colour, (tq::math::Rgbad{x, 0, 0, 1}));
    }

    connect(q1["color"], failing, "outColor");
    ASSERT_TRUE(q1.nodePrep());
    tq::math::Rgbad colour;
    // Eval succeeds although the connected node fails, with the snapshot taking the place of its
    // colour.
    ASSERT_TRUE(eval(output("outColor"), &colour));
    EXPECT_EQ(colour, (tq::math::Rgbad{0.1, 0.2, 0.3, 0.4}));
}

TEST_F(QuickEval, FreeDeletesOnceAndAcceptsAnEmptySlot)
{
    // A slot of its own, so that the record the node itself uses is not deleted.
    void* data = nullptr;
    ASSERT_TRUE(quickMaterialInit(q1.get(), &data));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(quickMaterialFree(q1.get(), &data));
    EXPECT_EQ(data, nullptr);
    // The first call has cleared the slot, which makes a second one harmless and still successful.
    EXPECT_TRUE(quickMaterialFree(q1.get(), &data));
    EXPECT_EQ(data, nullptr);
}

} // namespace
