// The node handle in the scene graph of a real scene: children, parenting,
// dependencies and scene paths, and the iterators and paths the node hands
// over, which the handle must release.

#include "test_handle_node_support.h"

#include "quelt_sdk/scene/queries/path_iterator.h"
#include "quelt_sdk/scene/queries/scenepath.h"

#include <algorithm>

namespace {

using namespace handle_node_test;

// p (xform) holds a (xform, holding c) and then b.
struct HandleNodeGraph : ::testing::Test {
    // Declared ahead of the four handles, because members are built in order and destroyed in
    // reverse: the scene exists before make() runs and is still there when the handles drop their
    // nodes.
    CoreScene scene;
    Node p = scene.make("xform", "p");
    Node a = scene.make("xform", "a");
    Node b = scene.make("camera", "b");
    Node c = scene.make("camera", "c");

    void SetUp() override
    {
        // The order of these calls fixes the positions the tests rely on: a lands in element 0 of
        // p's children array and b in element 1, while c hangs below a. Each call is asserted,
        // since a half-built tree would make the later failures misleading.
        ASSERT_TRUE(a.parentTo(p));
        ASSERT_TRUE(b.parentTo(p));
        ASSERT_TRUE(c.parentTo(a));
    }

    // Snapshot of the internal counts in the fixed order p, a, b, c. The release test compares two
    // snapshots slot by slot, so this order must match the indices used there.
    std::vector<int32_t> refCounts() const
    {
        return {internal(p)->refCount(), internal(a)->refCount(), internal(b)->refCount(),
                internal(c)->refCount()};
    }
};

TEST_F(HandleNodeGraph, ChildrenByDepth)
{
    // Held a second time: still listed once.
    ifc::IInput* element = p.input(String("children")).get()->appendElement();
    // From here p's array has three elements, a, b and b again, yet the expected lists below name
    // b just once.
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->setNode(b.get()));

    struct Case {
        long long depth;
        std::vector<std::string> expected;
    };
    // Depth 0 stops at the direct children, 1 adds the grandchild, and -1 sets no limit. Within a
    // list c follows its parent a and precedes b, so a subtree is finished before the next sibling
    // starts.
    for (Case const& k : {Case{0, {"a", "b"}}, Case{1, {"a", "c", "b"}}, Case{-1, {"a", "c", "b"}}}) {
        SCOPED_TRACE(k.depth);
        EXPECT_EQ(ids(p.children(k.depth)), k.expected);
    }
    // Not an xform: no children.
    EXPECT_TRUE(b.children(-1).empty());
}

TEST_F(HandleNodeGraph, ChildrenAndDependenciesReleaseTheirIterators)
{
    // Taken before any query, so that a reference kept by an iterator or by the result shows up as
    // a difference afterwards.
    std::vector<int32_t> const before = refCounts();
    {
        NodeVector const children = p.children(-1);
        ASSERT_EQ(children.size(), 3u);
        // Each listed node holds the vector's reference and nothing else new.
        std::vector<int32_t> const during = refCounts();
        // p is the node being asked and is not part of its own result, so its count must not move.
        EXPECT_EQ(during[0], before[0]);
        EXPECT_EQ(during[1], before[1] + 1);
        EXPECT_EQ(during[2], before[2] + 1);
        EXPECT_EQ(during[3], before[3] + 1);
    }
    // The vector is gone by now, and the counts must be back exactly where they were. One
    // reference too many on a child would make its slot differ by 1.
    EXPECT_EQ(refCounts(), before);
    {
        NodeVector const deps = p.dependencies(true, false);
        EXPECT_EQ(deps.size(), 3u);
    }
    EXPECT_EQ(refCounts(), before);
}

TEST_F(HandleNodeGraph, DependenciesInDependencyOrder)
{
    std::vector<std::string> const deps = ids(p.dependencies(true, false));
    ASSERT_EQ(deps.size(), 3u);
    EXPECT_EQ(std::count(deps.begin(), deps.end(), "p"), 0);
    // Position of an id in the list. An id that is missing gives the end position, 3 here, so the
    // later comparison of b with 3 tests only that b is present, not where it stands.
    auto const at = [&](char const* id) { return std::find(deps.begin(), deps.end(), id) - deps.begin(); };
    // A node comes after what it depends on: a holds c, so c has to be listed first.
    EXPECT_LT(at("c"), at("a"));
    EXPECT_LT(at("b"), 3);
    EXPECT_TRUE(c.dependencies(false, false).empty());
}

TEST_F(HandleNodeGraph, IndexInCodes)
{
    // Three unsuitable parents, one for each way the children input can be wrong: not there at
    // all, a plain String, and an array whose elements are Reals.
    Node plain = scene.make("camera", "plain");
    Node notArray = scene.make("camera", "notArray");
    ASSERT_TRUE(notArray.createInput(String("children"), AttrType::String));
    Node realArray = scene.make("camera", "realArray");
    ASSERT_TRUE(realArray.createArray(String("children"), AttrType::Real));

    struct Case {
        char const* what;
        Node const* node;
        Node parent;
        long long expected;
    };
    // A result of 0 or more is the element's position in the parent's children array. Each
    // negative code stands for a different reason, so a caller can tell "not a child" (-1) from a
    // parent that could not hold children in the first place.
    Case const cases[] = {
        {"first child", &a, p, 0},
        {"second child", &b, p, 1},
        {"grandchild", &c, p, -1},
        {"empty parent handle", &a, Node(), -5},
        {"itself", &p, p, -6},
        {"no children input", &a, plain, -4},
        {"children not an array", &a, notArray, -3},
        {"elements not nodes", &a, realArray, -2},
    };
    for (Case const& k : cases)
        EXPECT_EQ(k.node->indexIn(k.parent), k.expected) << k.what;
}

TEST_F(HandleNodeGraph, ParentingTwiceAndUnparenting)
{
    ifc::IInput* children = p.input(String("children")).get();
    // Parenting a second time is refused and must not append another element, so the array still
    // counts the two from SetUp.
    EXPECT_FALSE(b.parentTo(p));
    EXPECT_EQ(children->inputCount(), 2u);

    ASSERT_TRUE(a.unparentFrom(p));
    EXPECT_EQ(children->inputCount(), 2u); // the element stays, holding no node
    EXPECT_EQ(a.indexIn(p), -1);
    // b keeps index 1 because the emptied element 0 is not removed. An index is therefore a slot
    // in the array and not a position in children(0), where b is now the sole entry.
    EXPECT_EQ(b.indexIn(p), 1);
    EXPECT_EQ(ids(p.children(0)), std::vector<std::string>{"b"});
    EXPECT_FALSE(a.unparentFrom(p));
    EXPECT_FALSE(a.parentTo(Node()));
}

TEST_F(HandleNodeGraph, PathsByTypeAndToANode)
{
    // A path's text joins the ids from the asked node downwards with a bar. The results come in
    // tree order, so c, found below a, precedes b.
    EXPECT_EQ(texts(p.paths(String("camera"), false)), (std::vector<std::string>{"p|a|c", "p|b"}));
    // The root itself is no result.
    EXPECT_EQ(texts(p.paths(StringVector{String("xform")}, false)), std::vector<std::string>{"p|a"});
    EXPECT_EQ(texts(p.pathsTo(c, false)), std::vector<std::string>{"p|a|c"});
    EXPECT_EQ(texts(p.pathsTo(String("b"), false)), std::vector<std::string>{"p|b"});
    // An empty handle and an unknown id both give an empty vector.
    EXPECT_TRUE(p.pathsTo(Node(), false).empty());
    EXPECT_TRUE(p.pathsTo(String("nobody"), false).empty());

    // The flag keeps the visible paths only.
    ASSERT_TRUE(a.input(String("visibility")).get()->setString(String("hidden")));
    // Only a was hidden, but the path to c runs through a, so it drops out as well and b's path
    // alone remains.
    EXPECT_EQ(texts(p.paths(String("camera"), true)), std::vector<std::string>{"p|b"});
    EXPECT_TRUE(p.pathsTo(c, true).empty());
    EXPECT_EQ(texts(p.pathsTo(c, false)), std::vector<std::string>{"p|a|c"});
}

TEST_F(HandleNodeGraph, PathQueriesReleaseTheirIterators)
{
    // Both counters are compared with their values at this point and not with zero, so objects
    // that exist for other reasons do not disturb the test.
    long long const iterators = impl_pathiteratorInstanceCount();
    int32_t const paths = impl::Path::instanceCount();
    {
        PathVector const byType = p.paths(String(), false);
        PathVector const byTypes = p.paths(StringVector{String("camera")}, false);
        PathVector const toNode = p.pathsTo(c, false);
        PathVector const toID = p.pathsTo(String("c"), false);
        EXPECT_EQ(byType.size(), 3u);
        // Checked while the four vectors are still alive: a query has to let go of its iterator
        // before it returns, not when its result is destroyed.
        EXPECT_EQ(impl_pathiteratorInstanceCount(), iterators);
        // Each path lives on in its vector alone.
        for (Path const& path : toNode)
            EXPECT_EQ(static_cast<impl::Path*>(path.get())->refCount(), 1u);
    }
    EXPECT_EQ(impl_pathiteratorInstanceCount(), iterators);
    EXPECT_EQ(impl::Path::instanceCount(), paths);
}

TEST_F(HandleNodeGraph, FirstPathToLeavesNoSpareReference)
{
    long long const iterators = impl_pathiteratorInstanceCount();
    int32_t const paths = impl::Path::instanceCount();
    // Runs the same checks through both overloads, by node and by id.
    for (bool byID : {false, true}) {
        SCOPED_TRACE(byID ? "by id" : "by node");
        {
            Path path = byID ? p.firstPathTo(String("c"), false) : p.firstPathTo(c, false);
            ASSERT_TRUE(path);
            EXPECT_EQ(str(path.get()->path()), "p|a|c");
            // A count of 1 is the handle's own reference. A leftover reference from the path's
            // creation would make it 2 and keep the path alive past the end of this block.
            EXPECT_EQ(static_cast<impl::Path*>(path.get())->refCount(), 1u);
            EXPECT_EQ(impl::Path::instanceCount(), paths + 1);
        }
        EXPECT_EQ(impl::Path::instanceCount(), paths);
        EXPECT_EQ(impl_pathiteratorInstanceCount(), iterators);
    }

    // Unreached, absent or hidden: no path.
    Node stray = scene.make("camera", "stray");
    EXPECT_FALSE(p.firstPathTo(stray, false));
    EXPECT_FALSE(p.firstPathTo(Node(), false));
    EXPECT_FALSE(p.firstPathTo(String("nobody"), false));
    ASSERT_TRUE(a.input(String("visibility")).get()->setString(String("hidden")));
    EXPECT_FALSE(p.firstPathTo(c, true));
    // The lookups without a result must not leave a path object behind either.
    EXPECT_EQ(impl::Path::instanceCount(), paths);
}

} // namespace
