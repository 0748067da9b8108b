// A node's view of the scene graph: children to a depth, its place in a
// parent's list, attaching and detaching, and the paths that start at it.

#include "tests/quelt_sdk/node_test_support.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include "quelt_sdk/scene/queries/node_children.h"
#include "quelt_sdk/scene/queries/scenepath.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using node_test::Owned;
using node_test::str;
using scene_test::TestScene;
namespace impl = tq::quelt_sdk::impl;
namespace ifc = tq::quelt_sdk::interfaces;
using tq::String;
using tq::quelt_sdk::AttrType;
using Names = std::vector<std::string>;

// Builds small graphs of real nodes of one scene: xforms with a "children"
// array of node references, and leaves of other types. Everything is
// released at the end.
class Graph : public ::testing::Test {
protected:
    impl::Node* node(std::string const& name, char const* type = "xform")
    {
        auto* n = new impl::Node(nullptr, String(type), String(name.c_str()));
        owned.emplace_back(n);
        n->setGlobalScene(scene);
        scene->adopt(n);
        byName[name] = n;
        if (std::string(type) == "xform")
            n->createArray(String("children"), AttrType::Node);
        return n;
    }

    // Appends one element per child to the parent's "children".
    void link(impl::Node* parent, std::initializer_list<impl::Node*> children)
    {
        ifc::IInput* list = parent->inputNamed(String("children"));
        for (impl::Node* child : children)
            ASSERT_TRUE(list->appendElement()->setNode(child));
    }

    // A reference stored as it is, past the checks of the setter: the way a
    // cycle can still reach a node (the setter refuses to make one).
    static void linkRaw(impl::Node* parent, impl::Node* child)
    {
        auto* element = static_cast<impl::Input*>(parent->inputNamed(String("children"))->appendElement());
        ASSERT_NE(element, nullptr);
        child->incRef(); // the value's own reference
        impl::AttrData value = impl::AttrData::of(AttrType::Node);
        value.payload.node = child;
        ASSERT_TRUE(element->assign(value));
    }

    static Names names(ifc::INodeIterator* it)
    {
        Names out;
        for (ifc::INode* n = it->first(); n; n = it->next())
            out.push_back(str(n->id()));
        it->decRef();
        return out;
    }

    Names children(impl::Node* n, long long depth) { return names(n->children(depth)); }

    void TearDown() override
    {
        // References between the nodes would keep them alive: cut them first.
        for (auto& n : owned) {
            if (n->hasInputNamed(String("children"), AttrType::Array))
                n->inputNamed(String("children"))->clearInputs();
            n->setGlobalScene(nullptr);
        }
    }

    // Declared before the nodes, so the nodes go first.
    tq::RefersTo<TestScene> sceneRef{new TestScene()};
    TestScene* scene = sceneRef.get();
    std::deque<Owned<impl::Node>> owned;
    std::map<std::string, impl::Node*> byName;
};

} // namespace

TEST_F(Graph, ChildrenToADepth)
{
    // root: a, b; b: c; c: d
    impl::Node* root = node("root");
    impl::Node* a = node("a", "mesh");
    impl::Node* b = node("b");
    impl::Node* c = node("c");
    impl::Node* d = node("d", "light");
    link(root, {a, b});
    link(b, {c});
    link(c, {d});

    struct Case {
        long long depth;
        Names expected;
    };
    Case const cases[] = {
        {0, {"a", "b"}},
        {1, {"a", "b", "c"}},
        {2, {"a", "b", "c", "d"}},
        {7, {"a", "b", "c", "d"}},
        {-1, {"a", "b", "c", "d"}},
    };
    for (Case const& k : cases)
        EXPECT_EQ(children(root, k.depth), k.expected) << k.depth;
    EXPECT_EQ(children(b, 0), (Names{"c"}));
}

TEST_F(Graph, SharedSubtreesAreListedOnceAtTheirFirstPlace)
{
    // root: x, y, x; x: s; y: s; s: t
    impl::Node* root = node("root");
    impl::Node* x = node("x");
    impl::Node* y = node("y");
    impl::Node* s = node("s");
    impl::Node* t = node("t", "mesh");
    link(root, {x, y, x});
    link(x, {s});
    link(y, {s});
    link(s, {t});
    EXPECT_EQ(children(root, -1), (Names{"x", "s", "t", "y"}));
    EXPECT_EQ(children(root, 1), (Names{"x", "s", "y"}));
}

TEST_F(Graph, ADepthLimitStillSeesWhatIsWithinIt)
{
    // c is reached first two levels down (through b), then directly: its own
    // children are within one level of the root's children that way.
    impl::Node* root = node("root");
    impl::Node* b = node("b");
    impl::Node* c = node("c");
    impl::Node* d = node("d", "mesh");
    link(root, {b, c});
    link(b, {c});
    link(c, {d});
    EXPECT_EQ(children(root, 1), (Names{"b", "c", "d"}));
    EXPECT_EQ(children(root, 0), (Names{"b", "c"}));
}

TEST_F(Graph, CyclesEndTheWalk)
{
    // Appending after an element that closes a cycle makes the array's own
    // copy step refuse the reference: keep that message out of the output.
    node_test::LogCapture quiet;
    impl::Node* root = node("root");
    impl::Node* a = node("a");
    impl::Node* b = node("b");
    link(root, {a});
    link(a, {b});
    linkRaw(b, a);
    linkRaw(b, root);
    EXPECT_EQ(children(root, -1), (Names{"a", "b", "root"}));
    EXPECT_EQ(children(root, 2), (Names{"a", "b", "root"}));

    impl::Node* self = node("self");
    linkRaw(self, self);
    EXPECT_EQ(children(self, -1), (Names{"self"}));
}

TEST_F(Graph, ManySharedLevelsStayCheap)
{
    // Each level lists the next one twice: 2^40 chains, 41 nodes.
    std::vector<impl::Node*> chain;
    for (int i = 0; i <= 40; ++i)
        chain.push_back(node("n" + std::to_string(i)));
    for (int i = 0; i < 40; ++i)
        link(chain[i], {chain[i + 1], chain[i + 1]});
    EXPECT_EQ(children(chain[0], -1).size(), 40u);
    EXPECT_EQ(children(chain[0], 5).size(), 6u);
}

TEST_F(Graph, EmptyAndSkippedElements)
{
    impl::Node* root = node("root");
    impl::Node* a = node("a", "mesh");
    ifc::IInput* list = root->inputNamed(String("children"));
    list->appendElement(); // references nothing
    link(root, {a});
    EXPECT_EQ(children(root, -1), (Names{"a"}));

    // Not a transform, or a transform without "children": an empty iterator.
    ifc::INodeIterator* none = a->children(-1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count(), 0u);
    none->decRef();
    impl::Node* bare = node("bare", "group");
    bare->m_bases.push_back(String("xform"));
    EXPECT_EQ(children(bare, -1), Names());
}

TEST_F(Graph, GetChildrenReadsOnlyAChildrenInput)
{
    impl::Node* root = node("root");
    impl::Node* a = node("a", "mesh");
    ifc::IInput* other = root->createArray(String("members"), AttrType::Node);
    other->appendElement()->setNode(a);
    tq::ds::Vector<ifc::INode*> out;
    impl::getChildren(other, 0, -1, out);
    EXPECT_TRUE(out.empty());
    impl::getChildren(nullptr, 0, -1, out);
    EXPECT_TRUE(out.empty());
    // Nodes the caller listed already are not listed again.
    link(root, {a});
    out.push_back(a);
    impl::getChildren(root->inputNamed(String("CHILDREN")), 0, -1, out);
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(Graph, IndexInTellsTheReasonsApart)
{
    impl::Node* parent = node("parent");
    impl::Node* child = node("child", "mesh");
    impl::Node* other = node("other", "mesh");
    impl::Node* noChildren = node("plain", "mesh");
    impl::Node* realChildren = node("real", "group");
    realChildren->createInput(String("children"), AttrType::Real);
    impl::Node* realArray = node("reals", "group");
    realArray->createArray(String("children"), AttrType::Real);

    EXPECT_EQ(child->indexIn(nullptr), -5);
    EXPECT_EQ(parent->indexIn(parent), -6);
    EXPECT_EQ(child->indexIn(noChildren), -4);
    EXPECT_EQ(child->indexIn(realChildren), -3);
    EXPECT_EQ(child->indexIn(realArray), -2);
    EXPECT_EQ(child->indexIn(parent), -1); // empty

    ifc::IInput* list = parent->inputNamed(String("children"));
    list->appendElement(); // null element: skipped
    link(parent, {other, child, child});
    EXPECT_EQ(child->indexIn(parent), 2); // the first of two
    EXPECT_EQ(other->indexIn(parent), 1);
    EXPECT_EQ(noChildren->indexIn(parent), -1);

    linkRaw(parent, parent);
    EXPECT_EQ(parent->indexIn(parent), -6); // even when it lists itself
}

TEST_F(Graph, ParentingAppendsAndUnparentingLeavesAnEmptyElement)
{
    impl::Node* parent = node("parent");
    impl::Node* child = node("child", "mesh");
    ifc::IInput* list = parent->inputNamed(String("children"));

    EXPECT_TRUE(child->parentTo(parent));
    EXPECT_EQ(list->inputCount(), 1u);
    EXPECT_EQ(child->indexIn(parent), 0);
    EXPECT_FALSE(child->parentTo(parent)); // already listed
    EXPECT_EQ(list->inputCount(), 1u);
    EXPECT_FALSE(child->parentTo(nullptr));
    EXPECT_FALSE(parent->parentTo(parent));

    EXPECT_TRUE(child->unparentFrom(parent));
    EXPECT_EQ(list->inputCount(), 1u);
    ifc::INode* held = child;
    ASSERT_TRUE(list->inputAt(0)->getNode(held, false, nullptr));
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(child->indexIn(parent), -1);
    EXPECT_FALSE(child->unparentFrom(parent));

    // The empty element is not reused.
    EXPECT_TRUE(child->parentTo(parent));
    EXPECT_EQ(list->inputCount(), 2u);
    EXPECT_EQ(child->indexIn(parent), 1);
}

// ---- Path queries ------------------------------------------------------------------------

TEST_F(Graph, PathQueries)
{
    // root: a, b; a: m; b: m, l
    impl::Node* root = node("root");
    impl::Node* a = node("a");
    impl::Node* b = node("b");
    impl::Node* m = node("m", "mesh");
    impl::Node* l = node("l", "light");
    link(root, {a, b});
    link(a, {m});
    link(b, {m, l});

    auto count = [](ifc::IPathIterator* it) {
        unsigned long long const n = it ? it->count() : ~0ull;
        if (it)
            it->decRef();
        return n;
    };
    EXPECT_EQ(count(root->pathsForType(String("mesh"), false)), 2u);
    EXPECT_EQ(count(root->pathsForType(String(), false)), 5u); // a path to every node below the root
    EXPECT_EQ(count(root->pathsForTypes(tq::StringVector({String("mesh"), String("light")}), false)), 3u);
    EXPECT_EQ(count(root->pathsToNode(m, false)), 2u);
    EXPECT_EQ(count(root->pathsToID(String("l"), false)), 1u);
    EXPECT_EQ(root->pathsToNode(nullptr, false), nullptr);
    EXPECT_EQ(root->pathsToID(String("nobody"), false), nullptr);
    EXPECT_EQ(root->firstPathToNode(nullptr, false), nullptr);
    EXPECT_EQ(root->firstPathToID(String("nobody"), false), nullptr);

    long long const paths = impl_pathInstanceCount();
    ifc::IPath* first = root->firstPathToID(String("m"), false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->path()), "root|a|m");
    EXPECT_EQ(impl_pathInstanceCount(), paths + 1); // the iterator and its other paths are gone
    first->decRef(); // the caller's reference was the only one left
    EXPECT_EQ(impl_pathInstanceCount(), paths);
    EXPECT_EQ(root->firstPathToNode(root, false), nullptr);

    // Outside any scene there is nobody to look a name up with.
    Owned<impl::Node> loose(new impl::Node(nullptr, String("xform"), String("loose")));
    EXPECT_EQ(loose->pathsToID(String("m"), false), nullptr);
    EXPECT_EQ(loose->firstPathToID(String("m"), false), nullptr);
}
