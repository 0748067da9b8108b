// The context nodes: "defaultUVs", "namedUV" and "impactInfo" answer from
// the evaluation context. Each test calls the procedures on a node-data slot
// of its own, on nodes of the core node definitions.

#include "nodes/context/context_nodes.h"

#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/named_uv_data.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ifc = tq::quelt_sdk::interfaces;
using tq::quelt_sdk::EvalCtx;

namespace {

namespace impl = tq::quelt_sdk::impl;
using tq::LogType;
using tq::String;
using tq::quelt::float2;
using tq::quelt_sdk::NamedUVData;
using tq_test::LogCapture;

using InitProc = bool (*)(ifc::INode*, void**);
using PrepProc = bool (*)(ifc::INode*, void*);
using EvalProc = bool (*)(EvalCtx*, void*);
using FreeProc = bool (*)(ifc::INode*, void**);

// One node type's name with its four procedures, so that a test can run the same steps over
// several types. Init and free take the address of the slot because they fill and empty it. Prep
// takes the record itself, while eval finds the record through the context and takes the place for
// the result.
struct Procedures {
    char const* type;
    InitProc init;
    PrepProc prep;
    EvalProc eval;
    FreeProc free;
};

Procedures const kDefaultUVs{"defaultUVs", defaultUVsInit, defaultUVsPrep, defaultUVsEval, defaultUVsFree};
Procedures const kNamedUV{"namedUV", namedUVInit, namedUVPrep, namedUVEval, namedUVFree};
Procedures const kImpactInfo{"impactInfo", impactInfoInit, impactInfoPrep, impactInfoEval, impactInfoFree};

// Sixteen distinct UV sets: set i is (i + 0.25, i + 0.5).
struct UvSets {
    // The whole part tells the set and the fraction tells the component, so a wrong set or swapped
    // components show in the value: set 3 is (3.25, 3.5). Quarters and halves are exact in float,
    // which lets the tests compare the widened results with EXPECT_EQ.
    float2 uv[16];
    UvSets()
    {
        for (int i = 0; i < 16; ++i)
            uv[i] = float2{float(i) + 0.25f, float(i) + 0.5f};
    }
};

class ContextNodes : public ::testing::Test {
protected:
    // A failed load is fatal, so gtest skips the test body and goes straight to TearDown, which
    // then finds no slots.
    void SetUp() override { ASSERT_TRUE(scene->loadDefs(String("load-core-nodes-only"))); }
    void TearDown() override
    {
        // The binding is a reference, so free empties the pointer held in the slot itself.
        // TearDown runs before the fixture's members are destroyed, so the scene reference is
        // still held while the nodes are passed to free.
        for (auto& [procs, node, data] : m_slots)
            procs.free(node, &data);
    }

    ifc::INode* make(char const* type, char const* name)
    {
        ifc::INode* node = scene->createNode(String(type), String(name), String());
        EXPECT_NE(node, nullptr) << type;
        return node;
    }

    // A node of the type with its record made, bound and prepared.
    void* prepared(Procedures const& procs, ifc::INode*& node)
    {
        // The type serves as the node's name too, so a test prepares at most one node of each type
        // through this helper.
        node = make(procs.type, procs.type);
        void* data = nullptr;
        EXPECT_TRUE(procs.init(node, &data));
        EXPECT_TRUE(procs.prep(node, data));
        // The slot keeps its own copy of the pointer and TearDown frees through that copy, so a
        // test must not free the returned record as well. The expectations above don't stop the
        // test, so the slot is registered even when init or prep has failed.
        m_slots.push_back({procs, node, data});
        return data;
    }

    // A context asking for the node's output of that name (none for null).
    static EvalCtx asking(ifc::INode* node, char const* output, void* data)
    {
        // The UV sets, the parent and the hit data keep the values an EvalCtx starts with. Tests
        // set what they need on the returned copy.
        EvalCtx ctx;
        ctx.output = output ? node->outputNamed(String(output)) : nullptr;
        ctx.nodeData = data;
        return ctx;
    }

    struct Slot {
        Procedures procs;
        ifc::INode* node;
        void* data;
    };
    std::vector<Slot> m_slots;
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    // Members are initialised in the order of declaration, so this pointer must stay below ref.
    impl::Scene* scene = ref.get();
};

TEST_F(ContextNodes, DefaultUVsGiveTheSetOfTheirOutput)
{
    ifc::INode* node = nullptr;
    void* data = prepared(kDefaultUVs, node);
    UvSets const sets;
    struct Case {
        char const* what;
        char const* output; // null: an output of no node
        float2 const* uvs;
        double u, v;
    };
    // Missing UV sets and a missing output both still count as success here, with (0, 0) as the
    // value. The namedUV node differs: without UV sets it fails.
    std::vector<Case> const cases = {
        {"uv0", "uv0", sets.uv, 0.25, 0.5},
        {"uv3", "uv3", sets.uv, 3.25, 3.5},
        {"uv15", "uv15", sets.uv, 15.25, 15.5},
        {"no UV sets", "uv3", nullptr, 0.0, 0.0},
        {"no output of the node", nullptr, sets.uv, 0.0, 0.0},
    };
    for (Case const& c : cases) {
        EvalCtx ctx = asking(node, c.output, data);
        ctx.uvs = c.uvs;
        ctx.uvCount = c.uvs ? 16 : 0;
        // No case expects -1, so an eval that returned true without writing would fail both
        // comparisons.
        double out[2] = {-1.0, -1.0};
        EXPECT_TRUE(defaultUVsEval(&ctx, out)) << c.what;
        EXPECT_EQ(out[0], c.u) << c.what;
        EXPECT_EQ(out[1], c.v) << c.what;
    }
}

TEST_F(ContextNodes, NamedUVGivesTheSetTheMapNamesForTheParent)
{
    ifc::INode* node = nullptr;
    // The record behind a namedUV slot is a NamedUVData, which lets the test fill the map
    // directly. That happens after prep, so eval must read the map as it stands at the call.
    auto* data = static_cast<NamedUVData*>(prepared(kNamedUV, node));
    ifc::INode* mapped = make("xform", "mapped");
    ifc::INode* mappedHigh = make("xform", "mappedHigh");
    ifc::INode* tooHigh = make("xform", "tooHigh");
    ifc::INode* unmapped = make("xform", "unmapped");
    data->channels.set(mapped, 3);
    data->channels.set(mappedHigh, 15);
    // With sixteen sets the last valid index is 15, so 15 and 16 test both sides of the limit.
    data->channels.set(tooHigh, 16);
    UvSets const sets;
    struct Case {
        char const* what;
        ifc::INode* parent;
        float2 const* uvs;
        bool result;
        double u, v;
    };
    // The failing case still expects zeros, so namedUV clears the result before it reports that
    // there are no UV sets. A missing context or missing node data, tested further down, leaves
    // the result untouched.
    std::vector<Case> const cases = {
        {"no UV sets: failure", mapped, nullptr, false, 0.0, 0.0},
        {"no parent: uv0", nullptr, sets.uv, true, 0.25, 0.5},
        {"a parent the map lacks: uv0", unmapped, sets.uv, true, 0.25, 0.5},
        {"mapped to 3", mapped, sets.uv, true, 3.25, 3.5},
        {"mapped to 15", mappedHigh, sets.uv, true, 15.25, 15.5},
        {"an index past the sets: uv0", tooHigh, sets.uv, true, 0.25, 0.5},
    };
    for (Case const& c : cases) {
        EvalCtx ctx = asking(node, "uv", data);
        ctx.parent = c.parent;
        ctx.uvs = c.uvs;
        ctx.uvCount = c.uvs ? 16 : 0;
        double out[2] = {-1.0, -1.0};
        EXPECT_EQ(namedUVEval(&ctx, out), c.result) << c.what;
        EXPECT_EQ(out[0], c.u) << c.what;
        EXPECT_EQ(out[1], c.v) << c.what;
    }

    // Init again on the record: the output binds anew, the map stays.
    void* slot = data;
    // Init gets a slot that is already filled and must keep that record. A new one would lose the
    // map, and m_slots would still point at the old one.
    ASSERT_TRUE(namedUVInit(node, &slot));
    EXPECT_EQ(slot, data);
    EXPECT_EQ(data->uv.output, node->outputNamed(String("uv")));
    ASSERT_NE(data->channels.findNode(mapped), nullptr);
    EXPECT_EQ(data->channels.findNode(mapped)->value, 3u);
}

// The floats are widened, not rounded to the nearest short decimal.
TEST_F(ContextNodes, UvValuesAreTheFloatsWidened)
{
    ifc::INode* defaults = nullptr;
    void* defaultsData = prepared(kDefaultUVs, defaults);
    ifc::INode* named = nullptr;
    void* namedData = prepared(kNamedUV, named);
    // Only set 0 is given and the other fifteen are zero. The defaultUVs node asks for it as uv0,
    // and the namedUV node falls back to it because nothing was put in its map.
    float2 const uvs[16] = {{0.1f, 0.7f}};
    for (EvalCtx ctx : {asking(defaults, "uv0", defaultsData), asking(named, "uv", namedData)}) {
        ctx.uvs = uvs;
        ctx.uvCount = 16;
        double out[2] = {};
        ASSERT_TRUE(ctx.nodeData == defaultsData ? defaultUVsEval(&ctx, out) : namedUVEval(&ctx, out));
        // This is the exact value of 0.1f. It lies about 1.5e-9 above the double 0.1, so a
        // conversion by way of decimal text would be caught.
        EXPECT_EQ(out[0], 0.100000001490116119384765625);
        EXPECT_NE(out[0], 0.1);
        EXPECT_EQ(out[1], static_cast<double>(0.7f));
    }
}

TEST_F(ContextNodes, ImpactInfoGivesTheFrameAndTheBox)
{
    ifc::INode* node = nullptr;
    void* data = prepared(kImpactInfo, node);

    // Without a hit: the identity and the origin.
    double frame[9] = {};
    EvalCtx ctx = asking(node, "tangentFrame", data);
    ASSERT_TRUE(impactInfoEval(&ctx, frame));
    // The nine values are the rows of a 3x3 matrix one after another, so indices 0, 4 and 8 are
    // the diagonal.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame[i], i % 4 == 0 ? 1.0 : 0.0) << i;
    for (char const* corner : {"bboxMin", "bboxMax"}) {
        double box[3] = {-1.0, -1.0, -1.0};
        EvalCtx c = asking(node, corner, data);
        ASSERT_TRUE(impactInfoEval(&c, box));
        EXPECT_EQ(box[0], 0.0);
        EXPECT_EQ(box[1], 0.0);
        EXPECT_EQ(box[2], 0.0);
    }

    // At a hit: the rows as the context holds them, the corners apart.
    for (int i = 0; i < 9; ++i)
        ctx.tangentFrame.m[i] = 0.1f * float(i + 1);
    // No component is shared between the corners, so a swapped corner or axis shows: z is -3 in
    // one and 6 in the other.
    ctx.bbox.min = tq::math::Pos3f{-1.f, -2.f, -3.f};
    ctx.bbox.max = tq::math::Pos3f{4.f, 5.f, 6.f};
    // The context still asks for tangentFrame. From here on it is reused, and only its output
    // changes.
    ASSERT_TRUE(impactInfoEval(&ctx, frame));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame[i], static_cast<double>(0.1f * float(i + 1))) << i;
    double box[3] = {};
    ctx.output = node->outputNamed(String("bboxMax"));
    ASSERT_TRUE(impactInfoEval(&ctx, box));
    EXPECT_EQ(box[0], 4.0);
    EXPECT_EQ(box[2], 6.0);
    ctx.output = node->outputNamed(String("bboxMin"));
    ASSERT_TRUE(impactInfoEval(&ctx, box));
    EXPECT_EQ(box[1], -2.0);

    // Another output: two zeros, still a value.
    double other[2] = {-1.0, -1.0};
    // The buffer holds two doubles, so eval may write no more than two for an output it doesn't
    // know.
    ctx.output = nullptr;
    EXPECT_TRUE(impactInfoEval(&ctx, other));
    EXPECT_EQ(other[0], 0.0);
    EXPECT_EQ(other[1], 0.0);
}

// No context, no node data or no result to write: failure, nothing written.
TEST_F(ContextNodes, EvalNeedsAContextNodeDataAndAResult)
{
    for (Procedures const& procs : {kDefaultUVs, kNamedUV, kImpactInfo}) {
        ifc::INode* node = nullptr;
        void* data = prepared(procs, node);
        UvSets const sets;
        // Nine doubles hold the largest result, the tangent frame. Only the first starts at -1,
        // and it is the one checked afterwards.
        double out[9] = {-1.0};
        EXPECT_FALSE(procs.eval(nullptr, out)) << procs.type;
        // The UV sets are supplied so that namedUV can't fail merely for lack of them: what this
        // context lacks is the node data.
        EvalCtx bare;
        bare.uvs = sets.uv;
        bare.uvCount = 16;
        EXPECT_FALSE(procs.eval(&bare, out)) << procs.type;
        EXPECT_EQ(out[0], -1.0) << procs.type;
        EvalCtx ctx = bare;
        ctx.nodeData = data;
        EXPECT_FALSE(procs.eval(&ctx, nullptr)) << procs.type;
    }
}

// Init binds the outputs in record order and names the first it misses;
// Prep checks only its arguments; Free empties the slot.
TEST_F(ContextNodes, MessagesOfInitAndPrep)
{
    struct Case {
        Procedures procs;
        char const* wrongType; // a node that lacks the type's outputs
        char const* missing;
    };
    // Each wrong type lacks even the first output that init binds, so the message must name that
    // one: uv0, uv or tangentFrame.
    std::vector<Case> const cases = {
        {kDefaultUVs, "impactInfo", "uv0"},
        {kNamedUV, "defaultUVs", "uv"},
        {kImpactInfo, "namedUV", "tangentFrame"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.procs.type);
        // All the cases share one scene, so the type goes into the name to keep the nodes apart.
        ifc::INode* wrong = make(c.wrongType, (std::string("wrongFor") + c.procs.type).c_str());
        void* data = nullptr;
        {
            // The inner scope ends this capture before the next one begins.
            LogCapture log;
            EXPECT_FALSE(c.procs.init(wrong, &data));
            EXPECT_TRUE(log.has(LogType::Error, std::string("Output '") + c.missing + "' not found on node '" +
                                                    wrong->id().buf() + "'."))
                << log.dump();
            EXPECT_TRUE(log.has(LogType::Warning, std::string("nodeInit() failed for ") + c.missing)) << log.dump();
        }
        ASSERT_NE(data, nullptr); // the record stays for Free
        // This record was not made through prepared(), so TearDown doesn't know it and the test
        // has to free it here.
        EXPECT_TRUE(c.procs.free(wrong, &data));
        EXPECT_EQ(data, nullptr);

        LogCapture log;
        EXPECT_FALSE(c.procs.init(nullptr, &data));
        EXPECT_TRUE(log.has(LogType::Error, "Null node passed to initNodeInfo.")) << log.dump();
        // Prep refuses the null node, so any address that isn't null can stand for the record.
        int record = 0;
        EXPECT_FALSE(c.procs.prep(nullptr, &record));
        EXPECT_TRUE(log.has(LogType::Error, "Null node passed to getNodeInfo.")) << log.dump();
        EXPECT_FALSE(c.procs.prep(wrong, nullptr));
        EXPECT_TRUE(log.has(LogType::Error, "Null data passed to getNodeInfo.")) << log.dump();
    }
}

} // namespace
