// Node procedures: which procedures a type binds from its own entry and its
// bases, the fixed answers of missing ones, the 3D texture projection around
// Eval (context restored, nested evaluations included), the image outputs
// read at Prep, and the stash before modifiers.

#include "tests/quelt_sdk/model_test_support.h"

#include "quelt_sdk/model/texture3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using namespace model_test;
using tq::quelt_sdk::Texture3D;
using tq::quelt::float2;

// Distinct procedures to tell bindings apart.
template <int N>
bool init(ifc::INode*, void**)
{
    return true;
}
template <int N>
bool freeProc(ifc::INode*, void** data)
{
    *data = nullptr;
    return true;
}
template <int N>
bool prep(ifc::INode*, void*)
{
    return true;
}
template <int N>
bool eval(EvalCtx*, void*)
{
    return true;
}
// One counter serves every instance of the template and outlives each test, so a test that reads
// it has to set it to zero first. The same goes for g_changes and g_evals.
int g_modifies = 0;
template <int N>
bool modify(ifc::INode*, ifc::ModifyFlags*, ifc::INode*)
{
    ++g_modifies;
    return true;
}
int g_changes = 0;
template <int N>
bool changed(ifc::IInput*)
{
    ++g_changes;
    return true;
}

// Procedures of different signatures are held as plain addresses so that one comparison fits all
// six. A null entry is a claim too: that slot must stay empty after binding.
struct Expected {
    void* init;
    void* free;
    void* prep;
    void* eval;
    void* modify;
    void* changed;
};

// One library's symbol table and what attaching it must give. The result and the bound procedures
// are checked separately, because a node can count as bound with no Init at all, as in the row
// where just Modify and Changed are found.
struct BindingCase {
    char const* what;
    std::map<std::string, void*> symbols;
    bool result;
    Expected bound;
    char const* warning; // expected warning, or null for none
};

// Type "t" with the bases "b1" and "b2" (searched t, b2, b1).
TEST(ProcedureBinding, CandidateTable)
{
    // Init, Free, Prep and Eval come as a set from a single candidate. In the third row t has Init
    // and Eval but no Free, so t is passed over whole: tEval stays unbound as well, and the pair
    // of b1 is taken. Modify and Changed are looked up one by one, so they may come from two
    // different bases.
    std::vector<BindingCase> const cases = {
        {"own Init, Free, Eval; a base's Prep is not inherited",
         {{"tInit", sym(init<1>)}, {"tFree", sym(freeProc<1>)}, {"tEval", sym(eval<1>)}, {"b2Prep", sym(prep<2>)}},
         true,
         {sym(init<1>), sym(freeProc<1>), nullptr, sym(eval<1>), nullptr, nullptr},
         nullptr},
        {"nothing of its own: all from a base",
         {{"b2Init", sym(init<2>)},
          {"b2Free", sym(freeProc<2>)},
          {"b2Prep", sym(prep<2>)},
          {"b2Eval", sym(eval<2>)},
          {"b2Changed", sym(changed<2>)}},
         true,
         {sym(init<2>), sym(freeProc<2>), sym(prep<2>), sym(eval<2>), nullptr, sym(changed<2>)},
         nullptr},
        {"Init without Free: warned, a base's pair binds",
         {{"tInit", sym(init<1>)}, {"tEval", sym(eval<1>)}, {"b1Init", sym(init<3>)}, {"b1Free", sym(freeProc<3>)}},
         true,
         {sym(init<3>), sym(freeProc<3>), nullptr, nullptr, nullptr, nullptr},
         "Found tInit but not tFree for node type t (/libs/fake.so)."},
        {"Free without Init: warned",
         {{"b2Free", sym(freeProc<2>)}},
         false,
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
         "Found b2Free but not b2Init for node type t (/libs/fake.so)."},
        {"Modify and Changed each from the first candidate with one",
         {{"b2Changed", sym(changed<2>)}, {"b1Changed", sym(changed<3>)}, {"b1Modify", sym(modify<3>)}},
         true,
         {nullptr, nullptr, nullptr, nullptr, sym(modify<3>), sym(changed<2>)},
         nullptr},
        {"nothing at all", {{"otherInit", sym(init<1>)}}, false, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
         nullptr},
    };
    for (BindingCase const& c : cases) {
        // The library is declared before the node so that it outlives it; the node holds a
        // reference to it until it is released.
        FakeLib lib(c.symbols);
        Owned<impl::Node> n(newNode("t", "n"));
        // The list is searched from its end, which is why b2Changed wins over b1Changed in the
        // fifth row.
        n->m_bases = StringVector({String("b1"), String("b2")});
        LogCapture log;
        EXPECT_EQ(n->initLibInfo(&lib), c.result) << c.what;
        EXPECT_EQ(n->libInfo(), &lib) << c.what; // attached either way
        EXPECT_EQ(sym(n->fnNodeInit()), c.bound.init) << c.what;
        EXPECT_EQ(sym(n->m_nodeFreeProc), c.bound.free) << c.what;
        EXPECT_EQ(sym(n->fnNodePrep()), c.bound.prep) << c.what;
        EXPECT_EQ(sym(n->fnNodeEval()), c.bound.eval) << c.what;
        EXPECT_EQ(sym(n->fnNodeModify()), c.bound.modify) << c.what;
        EXPECT_EQ(sym(n->fnNodeChanged()), c.bound.changed) << c.what;
        // A row without a warning demands that none is logged, so a stray message about an
        // unrelated candidate fails the test as well.
        if (c.warning)
            EXPECT_TRUE(log.has(LogType::Warning, c.warning)) << c.what << "\n" << log.dump();
        else
            EXPECT_EQ(log.count(LogType::Warning), 0u) << c.what << "\n" << log.dump();
        // Init was bound but never run here. With the slot emptied, releasing the node finds no
        // Free procedure to call for data that was never set up.
        n->m_nodeFreeProc = nullptr;
        n.reset();
        // The node must hand back the reference it took on attaching, even in the rows where
        // binding failed.
        EXPECT_EQ(lib.refs, 1) << c.what;
    }
}

// Attaching a second library fills the slots that are still empty and leaves the others. Init
// stays with the first library while Modify, which the first one lacks, comes from the second.
TEST(ProcedureBinding, BoundProceduresAreNeverReplaced)
{
    FakeLib first({{"tInit", sym(init<1>)}, {"tFree", sym(freeProc<1>)}});
    FakeLib second({{"tInit", sym(init<2>)}, {"tFree", sym(freeProc<2>)}, {"tModify", sym(modify<2>)}});
    Owned<impl::Node> n(newNode("t", "n"));
    // A null library is refused, and the node can still be attached to a real one afterwards.
    EXPECT_FALSE(n->initLibInfo(nullptr));
    ASSERT_TRUE(n->initLibInfo(&first));
    ASSERT_TRUE(n->initLibInfo(&second));
    EXPECT_EQ(sym(n->fnNodeInit()), sym(init<1>));
    EXPECT_EQ(sym(n->fnNodeModify()), sym(modify<2>));
    EXPECT_EQ(n->libInfo(), &second);
    // Moving on to the second library releases the reference held on the first.
    EXPECT_EQ(first.refs, 1);
    n->m_nodeFreeProc = nullptr;
}

TEST(ProcedureCalls, MissingProceduresGiveFixedAnswers)
{
    g_modifies = 0;
    g_changes = 0;
    FakeLib lib({{"tModify", sym(modify<1>)}, {"tChanged", sym(changed<1>)}});
    Owned<impl::Node> n(newNode("t", "n"));
    ASSERT_TRUE(n->initLibInfo(&lib));
    EXPECT_TRUE(n->hasNodeModify());
    EXPECT_FALSE(n->hasNodeEval());
    // A missing Init, Prep or Free counts as success, since a type may have nothing to do there. A
    // missing Eval fails, as no value was produced.
    EXPECT_TRUE(n->nodeInit());
    EXPECT_TRUE(n->nodePrep());
    EXPECT_TRUE(n->nodeFree());
    EvalCtx ctx;
    double out = 0.0;
    EXPECT_FALSE(n->nodeEval(&ctx, &out));
    // The null arguments are fine for this fake, which ignores them and just counts the call.
    EXPECT_TRUE(n->nodeModify(nullptr, nullptr));
    EXPECT_EQ(g_modifies, 1);

    // A null input is answered with true before the procedure is reached, so the counter must not
    // move.
    EXPECT_TRUE(n->nodeChanged(nullptr));
    EXPECT_EQ(g_changes, 0);
    EXPECT_TRUE(n->nodeChanged(n->createInput(String("x"), AttrType::Real)));
    // This is a lower bound because createInput runs in the same statement, and the test does not
    // settle whether creating an input reports a change by itself.
    EXPECT_GE(g_changes, 1);

    // With no library attached the two answers differ: Modify reports false when there is no
    // procedure, Changed reports true. The input borrowed from the other node just serves as a
    // non-null argument.
    Owned<impl::Node> bare(newNode("t", "bare"));
    EXPECT_FALSE(bare->nodeModify(nullptr, nullptr));
    EXPECT_TRUE(bare->nodeChanged(n->inputAt(0)));
}

int g_evals = 0;
bool countingEval(EvalCtx*, void*)
{
    ++g_evals;
    return true;
}

TEST(ProcedureCalls, EvalNeedsAContextAndAResult)
{
    g_evals = 0;
    Owned<impl::Node> n(newNode("t", "n"));
    // The slot is filled directly, so no library or symbol lookup takes part in this test.
    n->m_nodeEvalProc = countingEval;
    EvalCtx ctx;
    double out = 0.0;
    // Either null pointer must stop the call before the procedure runs. The counter proves this,
    // as the return value alone could also come from a failing Eval.
    EXPECT_FALSE(n->nodeEval(&ctx, nullptr));
    EXPECT_FALSE(n->nodeEval(nullptr, &out));
    EXPECT_EQ(g_evals, 0);
    EXPECT_TRUE(n->nodeEval(&ctx, &out));
    EXPECT_EQ(g_evals, 1);
}

// ---- 3D texture projection -------------------------------------------------------------------------

// What the Eval procedure of a projected texture saw of the context.
struct UvView {
    float2 const* uvs = nullptr;
    float2 const* savedUvs = nullptr;
    // This is a copy, because the context's storage is put back once Eval returns and could not be
    // inspected afterwards. It must be at least as long as projectedUvs, since view() copies that
    // array whole.
    float2 entries[16]{};
};
// Eval procedures are plain functions with no room for a test object, so what they saw travels
// through globals.
UvView g_outer;
UvView g_inner;
UvView g_afterInner;
tq::quelt_sdk::interfaces::IOutput* g_innerOutput = nullptr;

UvView view(EvalCtx const* ctx)
{
    UvView v;
    v.uvs = ctx->uvs;
    v.savedUvs = ctx->savedUvs;
    std::copy(std::begin(ctx->projectedUvs), std::end(ctx->projectedUvs), v.entries);
    return v;
}

bool innerEval(EvalCtx* ctx, void* out)
{
    g_inner = view(ctx);
    *static_cast<double*>(out) = 1.0;
    return true;
}

// Reads, evaluates another projected texture through the same context,
// then reads again.
bool outerEval(EvalCtx* ctx, void* out)
{
    g_outer = view(ctx);
    // Null means no nesting. Just the nested test sets this, once both of its nodes are prepared.
    if (g_innerOutput) {
        double inner = 0.0;
        g_innerOutput->evalReal(inner, ctx);
        // This second snapshot is compared with g_outer to show that the inner evaluation left no
        // trace in the context.
        g_afterInner = view(ctx);
    }
    *static_cast<double*>(out) = 2.0;
    return true;
}

class Texture3DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals outlive each test. A g_innerOutput left over from an earlier one would send
        // outerEval into an output whose node has already been released.
        g_outer = g_inner = g_afterInner = UvView();
        g_innerOutput = nullptr;
    }

    // A texture3d-derived node with the three mapping inputs (unless left
    // out), an Eval procedure and a Real output.
    impl::Node* texture(char const* name, char const* projection, tq::quelt_sdk::interfaces::NodeEvalProc proc,
                        bool withProjection = true)
    {
        auto* n = newNode("noise", name);
        n->m_bases = StringVector({String("texture3d"), String("texture")});
        if (withProjection)
            n->createInput(String("projection"), AttrType::String)->setString(String(projection));
        n->createInput(String("space"), AttrType::String)->setString(String("uniform"));
        n->createInput(String("xform"), AttrType::Mat4);
        n->createOutput(String("outValue"), AttrType::Real);
        n->m_nodeEvalProc = proc;
        // The fixture now owns the reference and drops it in TearDown, so a test must not release
        // the returned node itself.
        m_nodes.emplace_back(n);
        return n;
    }
    void TearDown() override
    {
        for (impl::Node* n : m_nodes)
            n->decRef();
    }

    std::vector<impl::Node*> m_nodes;
};

TEST_F(Texture3DTest, AMissingMappingInputIsReportedAndEvalRunsPlain)
{
    LogCapture log;
    impl::Node* n = texture("tex", "planar", outerEval, false);
    EXPECT_TRUE(n->nodeInit());
    EXPECT_TRUE(log.has(LogType::Error, "Input 'projection' not found on node 'tex'."));
    // Exactly one error: the other two mapping inputs exist and must not be reported along with
    // the missing one. Init still succeeds, so the node stays usable.
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
    EXPECT_TRUE(n->nodePrep());

    float2 const external[1] = {{0.25f, 0.75f}};
    EvalCtx ctx;
    ctx.uvs = external;
    ctx.uvCount = 1;
    double out = 0.0;
    ASSERT_TRUE(n->nodeEval(&ctx, &out));
    // The pointers are compared, not the values: Eval must get the caller's own array, with no
    // projected copy in between.
    EXPECT_EQ(g_outer.uvs, external);
    EXPECT_EQ(g_outer.savedUvs, nullptr);
}

TEST_F(Texture3DTest, AMistypedMappingInputIsReported)
{
    auto* n = newNode("noise", "tex");
    // Handing the node over at once lets TearDown release it even if an assertion ends the test
    // early.
    m_nodes.push_back(n);
    n->m_bases = StringVector({String("texture3d")});
    n->createInput(String("projection"), AttrType::Real);
    n->createInput(String("space"), AttrType::String);
    n->createInput(String("xform"), AttrType::Mat4);
    LogCapture log;
    EXPECT_TRUE(n->nodeInit());
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
    // One input of the wrong type is enough to leave the whole mapping unbound, although space and
    // xform are correct.
    EXPECT_FALSE(n->m_texture3d->bound());
}

TEST_F(Texture3DTest, TheSurfaceKindLeavesTheUvSetsAlone)
{
    impl::Node* n = texture("tex", "surface", outerEval);
    ASSERT_TRUE(n->nodeInit());
    ASSERT_TRUE(n->nodePrep());
    EXPECT_EQ(n->m_texture3d->projectionKind, 0u);
    EXPECT_EQ(n->m_texture3d->spaceKind, 1u);
    float2 const external[1] = {{0.25f, 0.75f}};
    EvalCtx ctx;
    ctx.uvs = external;
    ctx.uvCount = 1;
    double out = 0.0;
    ASSERT_TRUE(n->nodeEval(&ctx, &out));
    EXPECT_EQ(g_outer.uvs, external);
}

TEST_F(Texture3DTest, ProjectedUvsStandInForTheContextsSetsDuringEval)
{
    // The capital letter is deliberate: the name must give kind 2 just as the lower-case spelling
    // would.
    impl::Node* n = texture("tex", "Planar", outerEval);
    ASSERT_TRUE(n->nodeInit());
    ASSERT_TRUE(n->nodePrep());
    EXPECT_EQ(n->m_texture3d->projectionKind, 2u);

    float2 const external[3] = {{0.25f, 0.75f}, {0.5f, 0.5f}, {0.0f, 1.0f}};
    EvalCtx ctx;
    ctx.uvs = external;
    ctx.uvCount = 3;
    float2 const marker{-7.0f, -7.0f};
    // Filling the storage with a value no set uses shows later which entries were written during
    // Eval and whether the old contents came back.
    std::fill(std::begin(ctx.projectedUvs), std::end(ctx.projectedUvs), marker);
    double out = 0.0;
    ASSERT_TRUE(n->nodeEval(&ctx, &out));
    EXPECT_EQ(out, 2.0);
    EXPECT_EQ(g_outer.uvs, ctx.projectedUvs);
    EXPECT_EQ(g_outer.savedUvs, external);
    // Whatever coordinate the projection gives, each of the three sets the
    // context carries holds it (they differed from each other beforehand),
    // and the storage past them is not written.
    EXPECT_NE(g_outer.entries[0].x, marker.x);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(g_outer.entries[i].x, g_outer.entries[0].x) << i;
        EXPECT_EQ(g_outer.entries[i].y, g_outer.entries[0].y) << i;
    }
    // With a count of three, entries 0 to 2 are written and index 3 is the first that must keep
    // the marker.
    EXPECT_EQ(g_outer.entries[3].x, marker.x);
    // Afterwards the storage holds what it held before.
    for (float2 const& uv : ctx.projectedUvs)
        EXPECT_EQ(uv.x, marker.x);
    EXPECT_EQ(ctx.uvs, external);
    EXPECT_EQ(ctx.savedUvs, nullptr);
}

// A hit on a surface without UVs carries no sets, yet the texture reads
// its first one: the whole storage holds the projection, and nothing an
// earlier evaluation left there.
TEST_F(Texture3DTest, AContextWithoutUvSetsGetsTheProjectionInEverySet)
{
    impl::Node* n = texture("tex", "planar", outerEval);
    // With the identity transform the expected coordinate can be worked out from the position
    // alone. Its numbers are exact in binary, so the comparisons below need no tolerance.
    n->findInput(String("xform"))->setMat4(tq::math::Mat4d::identity);
    ASSERT_TRUE(n->nodeInit());
    ASSERT_TRUE(n->nodePrep());
    EvalCtx ctx;
    ctx.position = tq::math::Pos3f{0.25f, 0.125f, 0.0f};
    float2 const stale{-7.0f, -7.0f};
    std::fill(std::begin(ctx.projectedUvs), std::end(ctx.projectedUvs), stale);
    double out = 0.0;
    ASSERT_TRUE(n->nodeEval(&ctx, &out));
    EXPECT_EQ(g_outer.uvs, ctx.projectedUvs);
    EXPECT_EQ(g_outer.savedUvs, nullptr);
    for (float2 const& uv : g_outer.entries) {
        EXPECT_EQ(uv.x, 0.75f);  // 0.5 + x
        EXPECT_EQ(uv.y, 0.375f); // 0.5 - y
    }
    for (float2 const& uv : ctx.projectedUvs)
        EXPECT_EQ(uv.x, stale.x);
    EXPECT_EQ(ctx.uvs, nullptr);
    // The count stays at zero even though the storage was filled for the Eval.
    EXPECT_EQ(ctx.uvCount, 0);
}

TEST_F(Texture3DTest, ACountBeyondTheOwnStorageFillsItOnly)
{
    impl::Node* n = texture("tex", "cubic", outerEval);
    ASSERT_TRUE(n->nodeInit());
    ASSERT_TRUE(n->nodePrep());
    // Forty sets are more than the context's own storage can hold. The fill has to stop at the end
    // of that storage, or it would write over whatever lies behind it.
    float2 external[40]{};
    EvalCtx ctx;
    ctx.uvs = external;
    ctx.uvCount = 40;
    double out = 0.0;
    ASSERT_TRUE(n->nodeEval(&ctx, &out));
    EXPECT_EQ(ctx.uvs, external);
}

// An inner projected evaluation through the same context puts back what it
// changed, so the outer Eval keeps its own UVs and the caller its pointers.
TEST_F(Texture3DTest, ANestedProjectedEvaluationRestoresTheOuterOne)
{
    impl::Node* outer = texture("outer", "planar", outerEval);
    // A different projection from the outer one, so that coordinates left behind by the inner
    // evaluation could be noticed.
    impl::Node* inner = texture("inner", "spherical", innerEval);
    for (impl::Node* n : {outer, inner}) {
        ASSERT_TRUE(n->nodeInit());
        ASSERT_TRUE(n->nodePrep());
    }
    g_innerOutput = inner->outputNamed(String("outValue"));
    ifc::IOutput* outerOutput = outer->outputNamed(String("outValue"));

    float2 const external[3] = {{0.25f, 0.75f}, {0.5f, 0.5f}, {0.0f, 1.0f}};
    EvalCtx ctx;
    ctx.uvs = external;
    ctx.uvCount = 3;
    double out = 0.0;
    // Going through the output instead of nodeEval also brings ctx.output into play, which is
    // checked for being put back at the end.
    ASSERT_TRUE(outerOutput->evalReal(out, &ctx));

    // The inner call saw its own storage filled throughout.
    EXPECT_EQ(g_inner.uvs, ctx.projectedUvs);
    // The outer evaluation wrote just the first three entries, so a value at index 10 can only
    // come from the inner one, which fills beyond the count.
    EXPECT_NE(g_inner.entries[10].x, 0.0f);
    // The outer one found its UVs as it left them.
    EXPECT_EQ(g_afterInner.uvs, ctx.projectedUvs);
    // Were this left pointing at the context's own storage, the outer evaluation would lose the
    // caller's array and could not restore it.
    EXPECT_EQ(g_afterInner.savedUvs, external);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(g_afterInner.entries[i].x, g_outer.entries[i].x) << i;
        EXPECT_EQ(g_afterInner.entries[i].y, g_outer.entries[i].y) << i;
    }
    EXPECT_EQ(ctx.uvs, external);
    EXPECT_EQ(ctx.savedUvs, nullptr);
    EXPECT_EQ(ctx.output, nullptr);
}

// ---- Image outputs read at Prep ---------------------------------------------------------------------

bool resEval(EvalCtx* ctx, void* out)
{
    // One procedure serves all outputs of the node, so it tells them apart by name. The type
    // behind out follows the output: a Vec2d here, a double for outAspect.
    if (ctx->output && ctx->output->name() == "outRes") {
        *static_cast<tq::math::Vec2d*>(out) = {1920.0, 1080.0};
        return true;
    }
    // 1.5 is not 1920 / 1080, so the test can tell an aspect read from this output from one
    // computed out of the resolution.
    if (ctx->output && ctx->output->name() == "outAspect") {
        *static_cast<double*>(out) = 1.5;
        return true;
    }
    return false;
}

bool failingEval(EvalCtx*, void*)
{
    return false;
}

bool failingPrep(ifc::INode*, void*)
{
    return false;
}

TEST_F(Texture3DTest, ImageOutputsAreReadAfterPrep)
{
    impl::Node* n = texture("tex", "screen", resEval);
    n->createOutput(String("outRes"), AttrType::Vec2);
    n->createOutput(String("outAspect"), AttrType::Real);
    ASSERT_TRUE(n->nodeInit());
    ASSERT_TRUE(n->nodePrep());
    EXPECT_EQ(n->m_texture3d->res, (tq::math::Vec2d{1920.0, 1080.0}));
    EXPECT_EQ(n->m_texture3d->aspect, 1.5);

    n->m_nodeEvalProc = failingEval;
    ASSERT_TRUE(n->nodePrep());
    // A failed read resets to the defaults, a zero resolution and an aspect of 1, and does not
    // keep the values of the earlier Prep.
    EXPECT_EQ(n->m_texture3d->res, (tq::math::Vec2d{0.0, 0.0}));
    EXPECT_EQ(n->m_texture3d->aspect, 1.0);

    // A failing Prep ends before the outputs are read.
    n->m_nodeEvalProc = resEval;
    // Eval works again at this point, so a read would give 1920 by 1080. The zeros that remain
    // prove that none took place.
    n->m_nodePrepProc = failingPrep;
    EXPECT_FALSE(n->nodePrep());
    EXPECT_EQ(n->m_texture3d->res, (tq::math::Vec2d{0.0, 0.0}));
}

// ---- Stash before modifiers ---------------------------------------------------------------------------

TEST(NodeStash, InputsNamedByModifiersAreStashedOnce)
{
    Owned<impl::Node> target(newNode("mesh", "target"));
    Owned<impl::Node> m1(newNode("displace", "m1"));
    Owned<impl::Node> m2(newNode("scatter", "m2"));
    Owned<impl::Node> notModifier(newNode("material", "mat"));
    // This base is what makes the node count as a modifier. The material node lacks it, so the
    // input it names must not be stashed.
    m1->m_bases = StringVector({String("modifier")});
    m2->m_bases = StringVector({String("modifier")});
    // The list holds awkward entries: two names that differ only in case, an empty one, and uvs,
    // which the second modifier names again.
    m1->createInput(String("modifies"), AttrType::String)->setString(String("points,Points,,uvs"));
    m2->createInput(String("modifies"), AttrType::String)->setString(String("uvs"));
    notModifier->createInput(String("modifies"), AttrType::String)->setString(String("other"));

    ifc::IInput* modifiers = target->createArray(String("modifiers"), AttrType::Node);
    for (impl::Node* m : {m1.get(), m2.get(), notModifier.get()})
        ASSERT_TRUE(modifiers->appendElement()->setNode(m));
    target->createInput(String("Points"), AttrType::Real)->setReal(1.0);
    target->createInput(String("other"), AttrType::Real)->setReal(2.0);
    ifc::IInput* group = target->createInput(String("group"), AttrType::Object);
    // The input sits inside a group, and its stash is expected beside it in that group, not on the
    // node itself.
    group->createInput(String("uvs"), AttrType::Real)->setReal(3.0);

    target->stash();
    EXPECT_TRUE(target->hasInputNamed(String("Points_stash"), AttrType::Real));
    EXPECT_FALSE(target->hasInputNamed(String("other_stash"), AttrType::Null));
    EXPECT_TRUE(group->hasInputNamed(String("uvs_stash"), AttrType::Real));
    // Taken after the first pass, so it already includes the stash of Points; a second pass must
    // not raise it.
    unsigned long long const count = target->inputCount();

    // Later passes restore instead of adding.
    target->findInput(String("Points"))->setReal(5.0);
    // The first pass saved 1.0 and the input now holds 5.0, so this pass must bring back 1.0 and
    // not save the 5.0.
    target->stash();
    double value = 0.0;
    ASSERT_TRUE(target->findInput(String("Points"))->getReal(value, false, nullptr));
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(target->inputCount(), count);
    // Locals are destroyed in reverse order, so the modifiers go before the target. The links are
    // cut while both ends still exist.
    for (unsigned long long i = 0; i < modifiers->inputCount(); ++i)
        modifiers->inputAt(i)->setNode(nullptr);
}

TEST(NodeStash, WithoutModifiersNothingHappens)
{
    Owned<impl::Node> target(newNode("mesh", "target"));
    target->createInput(String("points"), AttrType::Real);
    target->stash();
    // Just the input created above is left, so no stash was added for it.
    EXPECT_EQ(target->inputCount(), 1u);
}

} // namespace
