// Scene-graph paths: the chain, its text and hash, and what it answers about
// its leaf (changed, visible, material, subdivision).

#include "quelt_sdk/scene/queries/scenepath.h"

#include "tests/quelt_sdk/input_test_support.h"
#include "tests/quelt_sdk/scene_graph_support.h"

#include <gtest/gtest.h>

using namespace graph_test;
using input_test::LogCapture;
using tq::LogType;
using tq::quelt_sdk::impl::Path;

namespace {

// The creation reference of a path, released at the end of the scope.
struct PathRef {
    // Must not be null: the destructor and operator-> both use it unchecked.
    Path* p;
    // Takes over the reference that comes with a new or duplicated path and adds none of its own.
    // Wrapping a path someone else still owns would release one reference too many.
    explicit PathRef(Path* path = new Path()) : p(path) {}
    ~PathRef() { p->decRef(); }
    // A copy would hold the same single reference and release it twice.
    PathRef(PathRef const&) = delete;
    PathRef& operator=(PathRef const&) = delete;
    Path* operator->() const { return p; }
};

// Appends the nodes in the order given, root first and leaf last. The caller owns the returned
// path's creation reference, which the tests hand straight to a PathRef.
Path* chain(std::initializer_list<ifc::INode*> nodes)
{
    auto* path = new Path();
    for (ifc::INode* node : nodes)
        path->append(node);
    return path;
}

} // namespace

TEST(ScenePath, EmptyPathAnswersTheDefaults)
{
    PathRef path;
    EXPECT_EQ(str(path->path()), "");
    // The hash is that of the path's text, so an empty path hashes like an empty string.
    EXPECT_EQ(path->hash(), String().hash());
    EXPECT_EQ(path->count(), 0u);
    EXPECT_EQ(path->root(), nullptr);
    EXPECT_EQ(path->leaf(), nullptr);
    EXPECT_EQ(path->parent(0), nullptr);
    EXPECT_EQ(path->material(), nullptr);
    EXPECT_EQ(path->subdivision(), nullptr);
    EXPECT_FALSE(path->dirty());
    EXPECT_TRUE(path->visible());
    // Null is not a member, even though root() and leaf() both answer null here.
    EXPECT_FALSE(path->contains(nullptr));
    EXPECT_TRUE(near(path->transform(0.0, ~0ull), Mat4d::identity));
    EXPECT_EQ(path->instancerTransforms().size(), 0u);
    // An empty path still gives an iterator rather than null, and the caller has to release it.
    ifc::INodeIterator* nodes = path->nodes();
    EXPECT_EQ(nodes->count(), 0u);
    nodes->decRef();
}

TEST(ScenePath, TextHashAndChainAccess)
{
    Graph g;
    auto* world = g.xform("world");
    auto* arm = g.xform("arm");
    auto* cube = g.node("mesh", "cube");
    PathRef path(chain({world, arm, cube}));

    EXPECT_EQ(str(path->path()), "world|arm|cube");
    EXPECT_EQ(path->hash(), String("world|arm|cube").hash());
    EXPECT_EQ(path->count(), 3u);
    EXPECT_EQ(path->root(), world);
    EXPECT_EQ(path->leaf(), cube);
    // parent(i) counts upwards from the leaf, giving the node at index count - 2 - i. With three
    // nodes, parent(0) is index 1 (arm), parent(1) is index 0 (world), and parent(2) would be
    // index -1, so it is null.
    EXPECT_EQ(path->parent(0), arm);
    EXPECT_EQ(path->parent(1), world); // count - 2: the root
    EXPECT_EQ(path->parent(2), nullptr);
    EXPECT_TRUE(path->contains(arm));
    EXPECT_FALSE(path->contains(nullptr));
    EXPECT_FALSE(path->contains(g.node("mesh", "other")));

    ifc::INodeIterator* nodes = path->nodes();
    ASSERT_EQ(nodes->count(), 3u);
    EXPECT_EQ(nodes->first(), world);
    EXPECT_EQ(nodes->next(), arm);
    EXPECT_EQ(nodes->next(), cube);
    nodes->decRef();

    // Equally named nodes make an equal path, whatever the objects.
    Graph other;
    PathRef twin(chain({other.xform("world"), other.xform("arm"), other.node("mesh", "cube")}));
    EXPECT_EQ(str(twin->path()), str(path->path()));
    EXPECT_EQ(twin->hash(), path->hash());

    // With a single node the index is already -1 for parent(0): the root has no parent and is not
    // returned as its own.
    PathRef one(chain({world}));
    EXPECT_EQ(one->parent(0), nullptr);
}

TEST(ScenePath, NodesAreCountedAndPathsAreCounted)
{
    Graph g;
    auto* world = g.xform("world");
    auto* cube = g.node("mesh", "cube");
    // Both baselines are taken before any path exists, so the checks measure only what the paths
    // add, whatever references the graph itself holds on its nodes.
    long long const live = impl_pathInstanceCount();
    int32_t const refs = cube->refCount();
    {
        PathRef path(chain({world, cube}));
        // Each path holds one reference on a node it contains, so the duplicate below raises the
        // count once more.
        EXPECT_EQ(cube->refCount(), refs + 1);
        EXPECT_EQ(impl_pathInstanceCount(), live + 1);
        PathRef copy(path->dup());
        EXPECT_EQ(cube->refCount(), refs + 2);
        EXPECT_EQ(str(copy->path()), "world|cube");
        EXPECT_EQ(copy->refCount(), 1u);
        copy->append(g.node("mesh", "extra"));
        EXPECT_EQ(str(copy->path()), "world|cube|extra");
        EXPECT_EQ(str(path->path()), "world|cube"); // the copy grows alone
        EXPECT_EQ(impl_pathInstanceCount(), live + 2);
    }
    // The end of the scope destroyed both holders; each path died with its only reference and gave
    // back those it had on its nodes.
    EXPECT_EQ(cube->refCount(), refs);
    EXPECT_EQ(impl_pathInstanceCount(), live);
}

TEST(ScenePath, DirtyAsksTheNodesAfterTheRoot)
{
    Graph g;
    auto* world = g.xform("world");
    auto* arm = g.xform("arm");
    auto* cube = g.node("mesh", "cube");
    // Clears whatever state the new nodes start with, so that a dirty answer below can only come
    // from a setDirty call.
    g.clearDirty();

    PathRef single(chain({cube}));
    cube->setDirty(true);
    EXPECT_FALSE(single->dirty()); // fewer than two nodes
    // The same cube is the leaf of the next path, which has to start out clean.
    cube->setDirty(false);

    PathRef path(chain({world, arm, cube}));
    EXPECT_FALSE(path->dirty());
    world->setDirty(true);
    EXPECT_FALSE(path->dirty()); // the root is not asked
    arm->setDirty(true);
    EXPECT_TRUE(path->dirty());
    // With arm clean again and world still dirty but not asked, the next true answer can only be
    // due to cube.
    arm->setDirty(false);
    cube->setDirty(true);
    EXPECT_TRUE(path->dirty());
}

TEST(ScenePath, VisibilityNearestExplicitSettingWins)
{
    struct Case {
        char const* root;
        char const* middle;
        char const* parent; // the leaf's own xform
        bool visible;
    };
    // The xform nearest the leaf that says "hidden" or "visible" decides, and with no such xform
    // the path is visible. In the fourth row the parent's "inherit" decides nothing, the middle's
    // "VISIBLE" does, and the root's "hidden" no longer counts.
    Case const cases[] = {
        {"inherit", "inherit", "inherit", true},
        {"hidden", "inherit", "inherit", false},
        {"visible", "inherit", "hidden", false},   // hidden below visible
        {"hidden", "VISIBLE", "inherit", true},    // visible below hidden
        {"inherit", "HiDdEn", "inherit", false},   // any letter case
        {"hidden", "", "", false},                 // empty text decides nothing
        {"inherit", "sometimes", "inherit", true}, // unknown text decides nothing
    };
    for (Case const& c : cases) {
        // A fresh graph for each row keeps one row's settings out of the next.
        Graph g;
        auto* root = g.xform("world");
        auto* middle = g.xform("middle");
        auto* parent = g.instancer("parent"); // derived types take part
        auto* leaf = g.node("mesh", "leaf");
        Graph::setVisibility(root, c.root);
        Graph::setVisibility(middle, c.middle);
        Graph::setVisibility(parent, c.parent);
        PathRef path(chain({root, middle, parent, leaf}));
        EXPECT_EQ(path->visible(), c.visible) << c.root << " / " << c.middle << " / " << c.parent;
    }

    // Only xforms count: a leaf's own "visibility" is passed over.
    Graph g;
    auto* root = g.xform("world");
    auto* leaf = g.node("mesh", "leaf");
    leaf->createInput(String("visibility"), AttrType::String)->setString(String("hidden"));
    PathRef path(chain({root, leaf}));
    EXPECT_TRUE(path->visible());
}

TEST(ScenePath, MaterialOfTheDeepestValidAssignment)
{
    Graph g;
    auto* world = g.xform("world");
    auto* arm = g.xform("arm");
    auto* cube = g.node("mesh", "cube");
    auto* m1 = g.node("material", "m1");
    auto* m2 = g.node("glass", "m2", {"material"});
    auto* tex = g.node("texture", "tex");
    Graph::setLink(world, "material", m1);
    Graph::setLink(arm, "material", m2);
    PathRef path(chain({world, arm, cube}));

    // Both world and arm have a material; arm is closer to the leaf, so m2 wins over m1. Its type
    // is "glass", accepted through the "material" it was created with.
    EXPECT_EQ(path->material(), m2);
    EXPECT_EQ(path->subdivision(), nullptr);

    // A node of the wrong type is ignored with a warning; the upper one stands.
    Graph::setLink(arm, "material", tex);
    {
        LogCapture log;
        // The rejected texture does not end the search, which goes on up to world and finds m1.
        EXPECT_EQ(path->material(), m1);
        EXPECT_TRUE(log.has(LogType::Warning,
                            "Ignoring 'texture' node 'tex' assigned to 'material' input on 'xform' node 'arm'."))
            << log.dump();
    }

    // The leaf is not an xform: its own material is never consulted.
    cube->createInput(String("material"), AttrType::Node)->setNode(m2);
    // With arm's link cleared, world's m1 is the only assignment left on an xform. Had the leaf
    // been asked, the answer would be m2.
    Graph::setLink(arm, "material", nullptr);
    EXPECT_EQ(path->material(), m1);

    // Subdivision is the same procedure with its own input and type.
    auto* sub = g.node("subdivision", "sub");
    Graph::setLink(arm, "subdivision", sub);
    EXPECT_EQ(path->subdivision(), sub);
}

TEST(ScenePath, MaterialReportsMissingInputsAndIgnoresNonXformRoots)
{
    Graph g;
    auto* world = g.xform("world");
    // Made with node() rather than xform(), it has the type but neither of the inputs looked up
    // below.
    auto* bare = g.node("xform", "bare"); // an xform without the inputs
    auto* cube = g.node("mesh", "cube");
    auto* m1 = g.node("material", "m1");
    Graph::setLink(world, "material", m1);
    {
        PathRef path(chain({world, bare, cube}));
        LogCapture log;
        // A missing input is reported and then passed over like an unset one, so world's m1 is
        // still found above bare.
        EXPECT_EQ(path->material(), m1);
        EXPECT_TRUE(log.has(LogType::Warning, "Missing 'material' input on 'xform' node 'bare'.")) << log.dump();
        // Nothing is linked to world's "subdivision", so this search warns about bare and then
        // ends in null.
        EXPECT_EQ(path->subdivision(), nullptr);
        EXPECT_TRUE(log.has(LogType::Warning, "Missing 'subdivision' input on 'xform' node 'bare'.")) << log.dump();
    }
    {
        // The order is reversed: the mesh is the root and the xform is the leaf. World still links
        // to m1, yet the answer is null, and the mesh's lack of a "material" input draws no
        // warning, unlike that of the xform bare.
        PathRef path(chain({cube, world}));
        LogCapture log;
        EXPECT_EQ(path->material(), nullptr);
        EXPECT_TRUE(log.empty()) << log.dump();
    }
}
