/*
 * Checks the order, the contents and the reference counting of node iterators and of the
 * topological sort behind them. Most cases build a small graph of fake nodes, link them by
 * connection or by reference, then compare the ids that come out with an expected list. The
 * iterators are built from an explicit list, from a category, or from a scene, whose own query
 * methods are run against the same expectations. Iterators start with one creation reference,
 * which either the test or the draining helper has to release.
 */
#include "quelt_sdk/scene/queries/node_iterator.h"

#include "tests/quelt_sdk/scene_test_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scene_test;
using tq::quelt_sdk::impl::NodeIterator;
using tq::quelt_sdk::impl::NodeList;
using tq::quelt_sdk::impl::topoSortNodes;

namespace {

char const* const kCycleMessage = "Dependency cycle detected, failure to link nodes may occur.";

NodeList list(std::initializer_list<ifc::INode*> nodes)
{
    NodeList out;
    for (ifc::INode* n : nodes)
        out.push_back(n);
    return out;
}

// Keeps the order and any duplicates of the list. Entries are dereferenced without a check, so the
// list must hold no null.
std::vector<std::string> ids(NodeList const& nodes)
{
    std::vector<std::string> out;
    for (ifc::INode* n : nodes)
        out.emplace_back(n->id().buf());
    return out;
}

// Drains an iterator with next() alone and releases it.
std::vector<std::string> drain(ifc::INodeIterator* it)
{
    // Collection starts wherever the cursor stands, so a freshly built iterator is needed to get
    // the whole list. The null that next() returns at the end stops the loop.
    std::vector<std::string> out;
    while (ifc::INode* n = it->next())
        out.emplace_back(n->id().buf());
    // Comes after the ids are copied, because this may be the last reference and the iterator may
    // be what keeps its nodes alive. The caller's pointer must not be used afterwards.
    it->decRef();
    return out;
}

using Ids = std::vector<std::string>;

// ---- Walking and references ---------------------------------------------------------------

TEST(NodeIterator, EmptyList)
{
    auto* it = new NodeIterator(NodeList(), false, false);
    EXPECT_EQ(it->count(), 0u);
    EXPECT_EQ(it->first(), nullptr);
    EXPECT_EQ(it->next(), nullptr);
    EXPECT_EQ(it->next(), nullptr);
    it->decRef();
}

TEST(NodeIterator, NextWrapsAroundAndFirstRewinds)
{
    Graph g;
    GraphNode* a = g.node("a");
    GraphNode* b = g.node("b");
    GraphNode* c = g.node("c");
    auto* it = new NodeIterator(list({a, b, c}), false, false);
    EXPECT_EQ(it->count(), 3u);
    EXPECT_EQ(it->next(), a);
    EXPECT_EQ(it->next(), b);
    EXPECT_EQ(it->next(), c);
    EXPECT_EQ(it->next(), nullptr);
    // The null above marked the end once and put the cursor back at the start, so the walk begins
    // again with a.
    EXPECT_EQ(it->next(), a);
    EXPECT_EQ(it->first(), a);
    // first() returns a and also moves the cursor past it, so the following next() gives b rather
    // than a again.
    EXPECT_EQ(it->next(), b);
    EXPECT_TRUE(it->contains(c));
    EXPECT_FALSE(it->contains(nullptr));
    it->decRef();
}

TEST(NodeIterator, HoldsOneReferencePerListedNodeUntilReleased)
{
    Graph g;
    GraphNode* a = g.node("a");
    GraphNode* b = g.node("b");
    // Taken once the graph has set up the node, so the checks below measure the iterator's share
    // and do not depend on how many references the graph holds.
    int const before = a->refs();
    auto* it = new NodeIterator(list({a, b}), false, false);
    EXPECT_EQ(a->refs(), before + 1);
    it->incRef();
    it->decRef();
    EXPECT_EQ(a->refs(), before + 1); // the receiver's reference still stands

    // A listed node outlives every other holder while the iterator lives.
    int destroyed = 0;
    // Made outside the graph so that the test controls its references: after the test's own
    // decRef() below, the iterator's reference is the one left, and releasing the iterator
    // destroys the node.
    auto* lone = new GraphNode("lone", "thing");
    lone->watch(&destroyed);
    lone->incRef();
    auto* keeper = new NodeIterator(list({lone}), false, false);
    lone->decRef();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(keeper->first(), lone);
    keeper->decRef();
    EXPECT_EQ(destroyed, 1);

    it->decRef();
    EXPECT_EQ(a->refs(), before);
}

// ---- Categories ------------------------------------------------------------------------------

TEST(NodeIterator, CategoryGroupsByFirstMatchingRow)
{
    Graph g;
    NodeList all = list({
        g.node("lens1", "lens"),
        g.node("mat", "glass", {"node", "material"}),
        g.node("tex", "noise", {"node", "texture"}),
        g.node("other", "gadget", {"node"}),
        // Matches both "geometry" (xform) and "maths" rows: the first row wins.
        g.node("both", "xform", {"node", "maths"}),
    });
    struct Case {
        char const* category;
        Ids expected;
    };
    std::vector<Case> const cases = {
        {"camera", {"lens1"}},
        {"material", {"mat"}},
        {"texture", {"tex"}},
        {"geometry", {"both"}},
        {"maths", {}},
        {"light", {}}, // a table category no node falls into yields nothing
        {"misc.", {"other"}},
        {"whatever", {"other"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(drain(new NodeIterator(all, c.category, false)), c.expected);
    }
}

TEST(NodeIterator, CategoryWithoutTopoSortSortsByNameBytewise)
{
    Graph g;
    NodeList all = list({g.node("beta", "lens"), g.node("alpha", "camera"), g.node("Zeta", "sensor")});
    // Bytewise, 'Z' (0x5A) sorts before 'a' (0x61), so Zeta leads. A sort that ignored case would
    // put it last, and the list order would start with beta.
    EXPECT_EQ(drain(new NodeIterator(all, "camera", false)), (Ids{"Zeta", "alpha", "beta"}));
}

TEST(NodeIterator, EmptyCategoryTakesEveryNode)
{
    Graph g;
    GraphNode* a = g.node("a", "material");
    GraphNode* b = g.node("b", "texture");
    g.connect(a, b);
    EXPECT_EQ(drain(new NodeIterator(list({a, b}), "", false)), (Ids{"a", "b"}));
    EXPECT_EQ(drain(new NodeIterator(list({a, b}), "", true)), (Ids{"b", "a"}));
}

TEST(NodeIterator, CategoryWithTopoSortKeepsReachedNodes)
{
    Graph g;
    GraphNode* mat = g.node("mat", "material");
    GraphNode* tex = g.node("tex", "texture");
    g.connect(mat, tex);
    // The texture node stays although it lies outside the category, because it feeds mat. A type
    // filter given to topoSortNodes() would leave it out.
    EXPECT_EQ(drain(new NodeIterator(list({mat, tex}), "material", true)), (Ids{"tex", "mat"}));
}

// ---- Dependency order ----------------------------------------------------------------------

// A is fed by B; a Node input of B refers to C.
struct Chain : ::testing::Test {
    Graph g;
    GraphNode* a = g.node("A");
    GraphNode* b = g.node("B");
    GraphNode* c = g.node("C");
    void SetUp() override
    {
        g.connect(a, b);
        g.refer(b, c);
    }
};

TEST_F(Chain, TopoSortPutsDependenciesFirst)
{
    EXPECT_EQ(ids(topoSortNodes(list({a, b, c}), StringVector())), (Ids{"C", "B", "A"}));
    // Nodes reached through inputs join the order.
    EXPECT_EQ(ids(topoSortNodes(list({a}), StringVector())), (Ids{"C", "B", "A"}));
}

TEST_F(Chain, ByListKeepsOrDropsDependencies)
{
    EXPECT_EQ(drain(new NodeIterator(list({a}), true, false)), (Ids{"A"}));
    EXPECT_EQ(drain(new NodeIterator(list({a}), true, true)), (Ids{"C", "B", "A"}));
    // B is not listed and so is dropped, yet it still decides the order: A depends on B and B on
    // C, which puts C ahead of A.
    EXPECT_EQ(drain(new NodeIterator(list({a, c}), true, false)), (Ids{"C", "A"}));
    // Without the sort, the request to keep dependencies has no effect: B is not added and the
    // given order stands.
    EXPECT_EQ(drain(new NodeIterator(list({a, c}), false, true)), (Ids{"A", "C"}));
}

TEST(TopoSortNodes, IndependentAndSelfReferringNodesKeepTheirOrder)
{
    Graph g;
    GraphNode* x = g.node("x");
    GraphNode* y = g.node("y");
    GraphNode* self = g.node("self");
    g.refer(self, self);
    g.connect(y, y);
    LogCapture log;
    // The list runs against both creation order and alphabetical order, so a match shows that the
    // given order was kept. A node linked to itself does not count as a cycle, hence no error.
    EXPECT_EQ(ids(topoSortNodes(list({self, y, x}), StringVector())), (Ids{"self", "y", "x"}));
    EXPECT_EQ(log.count(tq::LogType::Error), 0u);
}

TEST(TopoSortNodes, CycleLogsOnceAndFallsBackToTheGivenOrder)
{
    Graph g;
    GraphNode* a = g.node("a", "material");
    GraphNode* b = g.node("b", "texture");
    GraphNode* c = g.node("c", "material");
    g.connect(a, b);
    // Closes the loop with the other kind of link: a is connected to b, and b refers back to a.
    // Both kinds must be followed for the cycle to be found.
    g.refer(b, a);
    LogCapture log;
    EXPECT_EQ(ids(topoSortNodes(list({c, a, b}), StringVector())), (Ids{"c", "a", "b"}));
    // Counted before the sorts below, which meet the same cycle again while the capture is still
    // active.
    EXPECT_EQ(log.count(tq::LogType::Error, kCycleMessage), 1u);

    // The fallback is filtered by type, and the iterator is still built.
    EXPECT_EQ(ids(topoSortNodes(list({c, a, b}), StringVector{"material"})), (Ids{"c", "a"}));
    auto* it = new NodeIterator(list({a}), true, true);
    EXPECT_EQ(drain(it), (Ids{"a"})); // nodes found only through inputs are not added
}

TEST(TopoSortNodes, TypeFilterOrdersWithoutListingOtherTypes)
{
    Graph g;
    GraphNode* tex = g.node("tex", "texture");
    GraphNode* mat = g.node("mat", "glass", {"node", "material"});
    GraphNode* mat2 = g.node("mat2", "material");
    g.connect(mat, tex);
    g.refer(mat2, mat);
    // tex is visited but not listed. mat passes through the "material" entry in its type list, its
    // own type being "glass", and precedes mat2, which refers to it.
    EXPECT_EQ(ids(topoSortNodes(list({mat2, tex, mat}), StringVector{"material"})), (Ids{"mat", "mat2"}));
    EXPECT_EQ(ids(topoSortNodes(list({tex, mat}), StringVector{"material"})), (Ids{"mat"}));
}

TEST(TopoSortNodes, ElementsOfArraysAndObjectsAndBothLinksOfANodeInput)
{
    Graph g;
    GraphNode* owner = g.node("owner");
    GraphNode* inArray = g.node("inArray");
    GraphNode* inObject = g.node("inObject");
    GraphNode* referenced = g.node("referenced");
    GraphNode* feeder = g.node("feeder");
    GraphNode* unreadable = g.node("unreadable");

    // Array and Object inputs carry their node links one level down, in elements, so the sort has
    // to descend into them to find inArray and inObject.
    GraphInput* array = owner->add(Graph::counted(new GraphInput(owner, AttrType::Array)));
    GraphInput* element = array->addElement(Graph::counted(new GraphInput(owner, AttrType::Node)));
    element->m_ref = inArray;
    GraphInput* object = owner->add(Graph::counted(new GraphInput(owner, AttrType::Object)));
    GraphInput* member = object->addElement(Graph::counted(new GraphInput(owner, AttrType::Node)));
    member->m_ref = inObject;
    // A Node input both referring and connected links both, the reference first.
    GraphInput* both = g.refer(owner, referenced);
    both->m_output = g.output(feeder);
    // A Node value that cannot be read references nothing.
    GraphInput* broken = g.refer(owner, unreadable);
    broken->m_readable = false;

    // Dependencies appear in the order in which the inputs were added, with the owner last. The
    // unreadable node is absent altogether.
    EXPECT_EQ(ids(topoSortNodes(list({owner}), StringVector())),
              (Ids{"inArray", "inObject", "referenced", "feeder", "owner"}));
}

// Ties are broken by the order in which the graph met the nodes, not by the
// order of the edges.
TEST(TopoSortNodes, DependenciesAreVisitedInGraphOrder)
{
    Graph g;
    GraphNode* top = g.node("top");
    GraphNode* x = g.node("x");
    GraphNode* y = g.node("y");
    g.refer(top, y);
    g.refer(top, x);
    // Starting from top alone, the graph meets y and then x through the references, giving y, x.
    // In the next check x is listed first and so is met before y, which swaps the two.
    EXPECT_EQ(ids(topoSortNodes(list({top}), StringVector())), (Ids{"y", "x", "top"}));
    EXPECT_EQ(ids(topoSortNodes(list({x, top}), StringVector())), (Ids{"x", "y", "top"}));
}

// ---- By scene ---------------------------------------------------------------------------------

TEST(NodeIterator, ByScene)
{
    Graph g;
    GraphNode* mat = g.node("mat", "material");
    GraphNode* tex = g.node("tex", "texture");
    GraphNode* light = g.node("light", "light");
    g.connect(mat, tex);
    tq::RefersTo<TestScene> scene(new TestScene());
    scene.get()->adopt(mat);
    scene.get()->adopt(tex);
    scene.get()->adopt(light);

    NodeIterator* all = new NodeIterator(scene.get(), StringVector(), false);
    EXPECT_EQ(drain(all), (Ids{"mat", "tex", "light"}));
    // Sorting moves tex ahead of mat, which it feeds. light has no links and keeps its place at
    // the end.
    EXPECT_EQ(drain(new NodeIterator(scene.get(), StringVector(), true)), (Ids{"tex", "mat", "light"}));
    EXPECT_EQ(drain(new NodeIterator(scene.get(), StringVector{"texture", "light"}, false)), (Ids{"tex", "light"}));

    // The scene's queries build the same iterators.
    EXPECT_EQ(drain(scene.get()->nodesByType("", false)), (Ids{"mat", "tex", "light"}));
    // The type filter applies to the sorted result too, so tex is left out even though mat depends
    // on it.
    EXPECT_EQ(drain(scene.get()->nodesByType("material", true)), (Ids{"mat"}));
    StringVector names = scene.get()->nodeNamesByType("light");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], String("light"));
    // A name that matches no node is skipped without leaving a null entry, which would have ended
    // the drain early.
    EXPECT_EQ(drain(scene.get()->findNodes(StringVector{"mat", "nope", "light"}, false, false)), (Ids{"mat", "light"}));
    // tex is not named but joins as a dependency of mat, since both sorting and keeping
    // dependencies are asked for.
    EXPECT_EQ(drain(scene.get()->findNodes(StringVector{"mat"}, true, true)), (Ids{"tex", "mat"}));
}

TEST(NodeIterator, SnapshotIgnoresLaterSceneChanges)
{
    Graph g;
    tq::RefersTo<TestScene> scene(new TestScene());
    scene.get()->adopt(g.node("first"));
    // Must be created before the second node is adopted: the node list is fixed at this point, and
    // the drain below still yields one id.
    ifc::INodeIterator* it = scene.get()->nodesByType("", false);
    scene.get()->adopt(g.node("second"));
    EXPECT_EQ(drain(it), (Ids{"first"}));
}

} // namespace
