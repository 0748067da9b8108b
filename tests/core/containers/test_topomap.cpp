/*
 * Pins down a dependency graph whose nodes are values: how edges are added, how nodes are ordered
 * with dependencies first, and how the dependencies of one node are collected. An edge reads "from
 * depends on to". Graphs are built with addNode and addEdge, and the order of those calls matters
 * because nodes keep their insertion order, which settles ties in the result. Small helpers turn
 * results into standard containers, so that whole sequences can be compared at once.
 */
#include "core/text/tq_string.h"
#include "core/containers/tq_topomap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tq::String;
using tq::ds::TopoMap;
using tq::ds::Vector;

namespace {

using Graph = TopoMap<String>;

std::vector<std::string> texts(Vector<String> const& v)
{
    std::vector<std::string> out;
    for (String const& s : v)
        out.emplace_back(s.buf());
    return out;
}

std::vector<std::string> nodeOrder(Graph const& g)
{
    std::vector<std::string> out;
    for (Graph::Node const& n : g.nodes())
        out.emplace_back(n.value.buf());
    return out;
}

// The marks are working state of the ordering pass, kept in the nodes themselves. They have to be
// back at zero afterwards, also when the pass ends early on a cycle, or the next pass would start
// from stale state.
bool allMarksZero(Graph const& g)
{
    for (Graph::Node const& n : g.nodes()) {
        if (n.mark != 0)
            return false;
    }
    return true;
}

// Starts from an empty list on each call. The caller sets cycle to a value of its choice
// beforehand, which shows whether topoOrder writes it.
Vector<String> order(Graph& g, bool& cycle)
{
    Vector<String> out;
    g.topoOrder(out, cycle);
    return out;
}

TEST(TopoMap, AddingNodesAndEdges)
{
    Graph g;
    g.addNode("a");
    // Adding a value that is already there changes nothing.
    g.addNode("a");
    EXPECT_EQ(g.size(), 1u);

    // A self edge creates its node but no dependency.
    EXPECT_FALSE(g.addEdge("self", "self"));
    ASSERT_NE(g.find("self"), nullptr);
    EXPECT_TRUE(g.find("self")->dependencies.empty());

    // from is appended before to when both are new.
    EXPECT_TRUE(g.addEdge("from", "to"));
    EXPECT_EQ(nodeOrder(g), (std::vector<std::string>{"a", "self", "from", "to"}));
    // A repeated edge returns false and leaves the dependency list at one entry.
    EXPECT_FALSE(g.addEdge("from", "to"));
    EXPECT_EQ(g.find("from")->dependencies.size(), 1u);
    EXPECT_TRUE(g.find("from")->dependsOn(g.find("to")));
    EXPECT_FALSE(g.find("to")->dependsOn(g.find("from")));
    // A node held by the caller takes a dependency by itself, on the same terms.
    EXPECT_FALSE(g.find("to")->addDependency(g.find("to")));
    EXPECT_TRUE(g.find("to")->addDependency(g.find("a")));
    EXPECT_FALSE(g.find("to")->addDependency(g.find("a")));
    EXPECT_EQ(g.find("to")->dependencies.size(), 1u);

    // Values differ by exact comparison.
    g.addNode("A");
    // The five nodes are a, self, from, to and A; "A" and "a" are separate.
    EXPECT_EQ(g.size(), 5u);
    EXPECT_NE(g.find("A"), g.find("a"));
    EXPECT_EQ(g.find("missing"), nullptr);
}

TEST(TopoMap, NodesAreFoundByValueAfterManyAdditions)
{
    Graph g;
    g.addNode("first");
    for (int i = 0; i < 1000; ++i)
        g.addEdge(String::format("n%d", i), "first");
    // Looked up again after the additions rather than kept from before them, so the test relies on
    // no node address staying the same while the graph grows.
    Graph::Node const* after = g.find("first");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->value, String("first"));
    // Each edge adds one new node and reuses "first": 1000 + 1.
    EXPECT_EQ(g.size(), 1001u);
    for (int i = 0; i < 1000; i += 97) {
        Graph::Node const* n = g.find(String::format("n%d", i));
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n->dependsOn(after));
    }
}

TEST(TopoMap, OrderPutsDependenciesFirstAndBreaksTiesByNodeOrder)
{
    // In "edges in node order", x and y are added before top. The edges name y first, yet x comes
    // out first because it is the earlier node. In "diamond" the nodes are d, b, c, a: visiting d
    // leads to b and then a, so a and b come out, then c, whose dependency a is already done, and
    // d last.
    struct Case {
        char const* name;
        std::vector<std::pair<char const*, char const*>> edges; // from depends on to
        std::vector<char const*> extraNodes;                     // added first
        std::vector<std::string> expected;
    };
    std::vector<Case> const cases = {
        {"empty", {}, {}, {}},
        {"independent keep node order", {}, {"b", "a", "c"}, {"b", "a", "c"}},
        {"node added before its base", {{"derived", "base"}}, {}, {"base", "derived"}},
        // A, Z from the document, then "node" reached by the edge from A.
        {"document example", {{"A", "node"}, {"Z", "A"}}, {"A", "Z"}, {"node", "A", "Z"}},
        // Dependencies are visited in node order, not edge order.
        {"edges in node order", {{"top", "y"}, {"top", "x"}}, {"x", "y"}, {"x", "y", "top"}},
        {"diamond", {{"d", "b"}, {"d", "c"}, {"b", "a"}, {"c", "a"}}, {}, {"a", "b", "c", "d"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        // Must run before the edges: addEdge appends only the ends that don't exist yet, so these
        // nodes keep the first places.
        for (char const* n : c.extraNodes)
            g.addNode(n);
        for (auto const& [from, to] : c.edges)
            g.addEdge(from, to);
        // Starts as true to show that a pass without a cycle clears the flag.
        bool cycle = true;
        Vector<String> const out = order(g, cycle);
        EXPECT_FALSE(cycle);
        EXPECT_EQ(texts(out), c.expected);
        EXPECT_EQ(out.size(), g.size()); // every node exactly once
        EXPECT_TRUE(allMarksZero(g));
    }
}

TEST(TopoMap, CycleSetsFlagAndResetsMarks)
{
    Graph g;
    g.addNode("free");
    g.addEdge("a", "b");
    g.addEdge("b", "a");
    g.addNode("late");
    bool cycle = false;
    Vector<String> const out = order(g, cycle);
    EXPECT_TRUE(cycle);
    // "free" comes first and has no dependencies, so it is complete before a leads to b and back
    // to a. "late" is not on the cycle but is missing too, because the pass stops there.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"free"})); // completed before the cycle
    EXPECT_TRUE(allMarksZero(g));

    // The pass can run again and meets the same cycle.
    bool again = false;
    order(g, again);
    EXPECT_TRUE(again);
}

TEST(TopoMap, OrderingAgainGivesTheSameResult)
{
    Graph g;
    g.addEdge("c", "b");
    g.addEdge("b", "a");
    bool cycle = false;
    std::vector<std::string> const first = texts(order(g, cycle));
    std::vector<std::string> const second = texts(order(g, cycle));
    EXPECT_FALSE(cycle);
    EXPECT_EQ(first, second);
    // The nodes were added as c, b, a, so the dependencies alone reverse the order.
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TopoMap, GetDependencies)
{
    Graph g;
    g.addEdge("D", "B");
    g.addEdge("D", "C");
    g.addEdge("B", "A");
    g.addEdge("C", "A");
    g.addNode("lone");

    Vector<String> out;
    g.getDependencies(nullptr, out);
    EXPECT_TRUE(out.empty());
    g.getDependencies(g.find("lone"), out);
    EXPECT_TRUE(out.empty());

    // Pre-order in list order, without repeats.
    g.getDependencies(g.find("D"), out);
    // B comes first and brings in A, then C follows; its dependency A is already listed. D itself
    // is left out, as nothing leads back to it.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"B", "A", "C"}));

    // Values already listed are kept and not repeated, but their own
    // dependencies are still collected.
    Vector<String> seeded;
    seeded.push_back("C");
    g.getDependencies(g.find("D"), seeded);
    // C keeps its seeded place at the front, and B and A are appended behind it.
    EXPECT_EQ(texts(seeded), (std::vector<std::string>{"C", "B", "A"}));
}

TEST(TopoMap, GetDependenciesStopsOnACycle)
{
    Graph g;
    g.addEdge("a", "b");
    g.addEdge("b", "c");
    g.addEdge("c", "a");
    Vector<String> out;
    g.getDependencies(g.find("a"), out);
    // The starting node appears too, since c depends on it. Its own dependency b is already
    // listed, which ends the walk.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(TopoMap, PointerKeys)
{
    // All four ints are 0, so only their addresses tell the keys apart. The last one is never
    // added and serves as the absent key.
    int objects[4] = {};
    TopoMap<int*> g;
    int* a = &objects[0];
    int* b = &objects[1];
    int* c = &objects[2];
    g.addNode(a);
    EXPECT_TRUE(g.addEdge(a, b));
    EXPECT_TRUE(g.addEdge(b, c));
    EXPECT_FALSE(g.addEdge(c, c));
    Vector<int*> out;
    bool cycle = true;
    g.topoOrder(out, cycle);
    EXPECT_FALSE(cycle);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], c);
    EXPECT_EQ(out[1], b);
    EXPECT_EQ(out[2], a);
    EXPECT_EQ(g.find(&objects[3]), nullptr);
}

} // namespace
