// Input rewriting for node removal and conversion: clearing inputs and
// references, copying inputs between nodes, re-pointing references and
// connections from one node to another, and finding or creating a node.

#include "tests/quelt_sdk/undo_test_support.h"

#include "quelt_sdk/scene/clone_remove/input_rewrite.h"
#include "tests/support/log_capture.h"

#include <functional>

namespace {

using namespace undo_test;
using impl::clearInput;
using impl::clearNodeRefs;
using impl::copyInputs;
using impl::replaceNodeRefs;
using SceneHandle = tq::quelt_sdk::Scene;

// a refers to b and d in several places and is fed by b; c is a second
// thing to copy into; e is an "other" like b.
class InputRewrite : public UndoScene {
public:
    // Nodes are made before anything refers to them. The result is a.refs = b,d,b, a.o.n and a.ref
    // pointing to b, and a.r, a.o.x and a.c fed by outputs of b.
    void SetUp() override
    {
        UndoScene::SetUp();
        a = make("thing", "a");
        b = make("thing", "b");
        c = make("thing", "c");
        d = make("other", "d");
        e = make("other", "e");
        a["ref"] = b;
        // b appears twice on purpose, with d between, so a rewrite that stops at its first match
        // or touches other nodes shows up in refs().
        for (Node const& n : {b, d, b})
            a["refs"].appendElement().set(n);
        a["o"]["n"] = b;
        // A value is stored before the link is made, so tests can tell a cut connection from a
        // lost value.
        a["o"]["x"] = 5.0;
        a["o"]["x"].connect(b.output(String("out")));
        a["r"] = 0.5;
        a["r"].connect(b.output(String("out")));
        a["c"].connect(b.output(String("col")));
        forget();
    }

    // Lists the ids held by a.refs in element order, with "-" for an empty element: "b,d,b" after
    // SetUp, "-,d,-" once b is cleared. Elements that are emptied therefore still count.
    std::string refs() const
    {
        std::string list;
        Input const array = in("a.refs");
        for (unsigned long long i = 0; i < array.inputCount(); ++i)
            list += (i ? "," : "") + (array[i].asNode().isNull() ? std::string("-") : str(array[i].asNode().id()));
        return list;
    }

    Node a, b, c, d, e;
};

TEST_F(InputRewrite, ClearInputCutsLinksAndReferencesKeepsValues)
{
    // Clearing an object reaches its members: x loses its link but keeps 5.0, and n loses its
    // reference.
    clearInput(in("a.o").get());
    EXPECT_FALSE(in("a.o.x").connected());
    EXPECT_EQ(in("a.o.x").asReal(), 5.0);
    EXPECT_TRUE(in("a.o.n").asNode().isNull());

    clearInput(in("a.refs").get());
    // The array keeps its three elements; only what they refer to is gone.
    EXPECT_EQ(refs(), "-,-,-");
    clearInput(in("a.r").get());
    EXPECT_FALSE(in("a.r").connected());
    EXPECT_EQ(in("a.r").asReal(), 0.5);
    EXPECT_TRUE(in("a.ref").asNode() == b); // untouched by the others
    // A null input must be accepted; returning normally is the whole check.
    clearInput(nullptr);
}

TEST_F(InputRewrite, ClearNodeRefsEmptiesOnlyThatNode)
{
    clearNodeRefs(in("a.refs").get(), b.get());
    EXPECT_EQ(refs(), "-,d,-");
    // Three shapes: a direct reference, an object with a nested one, and a real input that is
    // merely fed by b.
    for (char const* path : {"a.ref", "a.o", "a.r"})
        clearNodeRefs(in(path).get(), b.get());
    EXPECT_TRUE(in("a.ref").asNode().isNull());
    EXPECT_TRUE(in("a.o.n").asNode().isNull());
    // Connections are removal's own business.
    EXPECT_TRUE(in("a.r").connected());
    EXPECT_TRUE(in("a.o.x").connected());
    clearNodeRefs(nullptr, b.get());
    // With no node given nothing may match, so the remaining reference to d has to survive.
    clearNodeRefs(in("a.refs").get(), nullptr);
    EXPECT_EQ(refs(), "-,d,-");
}

TEST_F(InputRewrite, CopyInputs)
{
    struct Case {
        char const* name;
        char const* from;
        char const* to;
        // The lambdas capture nothing, so the fixture and the log are passed in.
        std::function<void(InputRewrite&, tq_test::LogCapture const&)> check;
    };
    using Me = InputRewrite;
    std::vector<Case> const cases = {
        {"real into vec3: value and link", "a.r", "c.v3",
         [](Me& t, tq_test::LogCapture const&) {
             // The stored 0.5 is spread over all three components, and the link is copied as well.
             EXPECT_TRUE(t.in("c.v3").asVec3() == (tq::math::Vec3d{0.5, 0.5, 0.5}));
             EXPECT_TRUE(t.in("c.v3").output() == t.out("b", "out"));
         }},
        {"real into bool: nothing", "a.r", "c.flag",
         [](Me& t, tq_test::LogCapture const&) {
             EXPECT_FALSE(t.in("c.flag").asBool());
             EXPECT_FALSE(t.in("c.flag").connected());
         }},
        {"unlinked source unlinks the target", "b.r", "a.r",
         [](Me& t, tq_test::LogCapture const&) {
             // b.r is neither set nor linked in SetUp, so a.r drops from 0.5 to 0.0 and loses its
             // feed from b.
             EXPECT_FALSE(t.in("a.r").connected());
             EXPECT_EQ(t.in("a.r").asReal(), 0.0);
         }},
        {"node reference", "a.ref", "c.ref",
         [](Me& t, tq_test::LogCapture const&) { EXPECT_TRUE(t.in("c.ref").asNode() == t.b); }},
        {"object members, a missing one created", "a.o", "c.o",
         [](Me& t, tq_test::LogCapture const&) {
             EXPECT_EQ(t.in("c.o.x").asReal(), 5.0);
             EXPECT_TRUE(t.in("c.o.x").output() == t.out("b", "out"));
             EXPECT_TRUE(t.in("c.o.n").asNode() == t.b);
             ASSERT_TRUE(t.in("c.o.extra").isReal());
             EXPECT_EQ(t.in("c.o.extra").asReal(), 3.0);
         }},
        {"thumbnail skipped with its members", "a.preview", "c.preview",
         [](Me& t, tq_test::LogCapture const&) { EXPECT_EQ(t.in("c.preview.xres").asInt(), 0); }},
        // Arrays do not grow: the third element has nowhere to go.
        {"array elements", "a.refs", "c.refs", [](Me& t, tq_test::LogCapture const& log) {
             Input const refs = t.in("c.refs");
             // A fatal assertion in a lambda leaves only that lambda: it guards the indexing
             // below, while later cases still run.
             ASSERT_EQ(refs.inputCount(), 2u);
             EXPECT_TRUE(refs[0ull].asNode() == t.b);
             EXPECT_TRUE(refs[1ull].asNode() == t.d);
             EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot create Node '[2]' in (non-object) Array 'refs'."));
         }},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        // Cases change the shared nodes, for instance one overwrites a.r, which another copies
        // from, so each needs a fresh start.
        restart();
        a["o"].createInput(String("extra"), AttrType::Real).set(3.0);
        // A non-zero source value, so that 0 in the target proves the copy was skipped.
        a["preview"]["xres"] = 64ll;
        // One element fewer than a.refs has, so index 2 finds no target.
        for (int i = 0; i < 2; ++i)
            c["refs"].appendElement();
        // Capture begins after the preparation, just ahead of the copy whose messages are checked.
        tq_test::LogCapture const log;
        copyInputs(in(k.from), in(k.to));
        k.check(*this, log);
    }
}

TEST_F(InputRewrite, ReplaceNodeRefsMovesReferencesAndLinks)
{
    // b is replaced by e, an "other": it has an "out" but no "col".
    for (Input const& input : a.inputs())
        replaceNodeRefs(input, b, e);
    EXPECT_TRUE(in("a.ref").asNode() == e);
    EXPECT_EQ(refs(), "e,d,e");
    EXPECT_TRUE(in("a.o.n").asNode() == e);
    EXPECT_TRUE(in("a.r").output() == out("e", "out"));
    EXPECT_TRUE(in("a.o.x").output() == out("e", "out"));
    // This input was fed by b's "col"; without a counterpart on e the link is cut, not left on b.
    EXPECT_FALSE(in("a.c").connected());

    // No old node: nothing to replace.
    replaceNodeRefs(in("a.ref"), Node(), d);
    EXPECT_TRUE(in("a.ref").asNode() == e);
}

// The rewrites are ordinary edits: one undo step takes them all back.
TEST_F(InputRewrite, RewritesAreUndoneLikeEdits)
{
    std::string const before = text();
    {
        // The scope must close before the undo list is read, hence the inner block.
        SceneHandle::UndoScope const scope(SceneHandle(scene), String("Redo"), String("Undo"));
        for (Input const& input : a.inputs())
            replaceNodeRefs(input, b, e);
        copyInputs(in("a.o"), in("c.o"));
        // a.refs changes twice within the step, from b,d,b to e,d,e to -,-,-, so undo has to get
        // back past both edits.
        clearInput(in("a.refs").get());
    }
    ASSERT_EQ(scene->undoList().size(), 1u);
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(text(), before);
}

TEST_F(InputRewrite, FindOrCreateNode)
{
    // SetUp makes no node of this name, so the first call has to create it; the repeated call must
    // return the same node.
    Node const made = impl::findOrCreateNode(scene, String("aTex"), String("other"));
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(str(made.type()), "other");
    EXPECT_TRUE(impl::findOrCreateNode(scene, String("aTex"), String("other")) == made);
    // Found by name whatever its type.
    EXPECT_TRUE(impl::findOrCreateNode(scene, String("a"), String("other")) == a);
    EXPECT_TRUE(impl::findOrCreateNode(nullptr, String("a"), String("other")).isNull());
}

} // namespace
