// The Layout and Path handles: what empty handles answer, a layout tree read
// by the definition reader and walked through handles, and scene paths found
// by the scene walk with their ownership.

#include "quelt_sdk/model/layout.h"
#include "quelt_sdk/scene/queries/scenepath.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/quelt_sdk/scene_graph_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using graph_test::Graph;
using nodelib_test::EnvOverride;
using nodelib_test::LogCapture;
using nodelib_test::TempDir;
using nodelib_test::writeFile;
using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Layout;
using tq::quelt_sdk::LayoutType;
using tq::quelt_sdk::LayoutVector;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Path;
namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;

// Turns an SDK string into a std::string, so that gtest compares and prints the text and failure
// messages can be built with +.
std::string str(String const& s)
{
    return s.buf();
}

// One row of an empty-handle table. The predicate returns true when the method gave the expected
// answer, which need not be an empty value: expand() and visible() are expected to be true on an
// empty handle.
struct Case {
    char const* method;
    std::function<bool()> answersEmpty;
};

// Runs each predicate and also requires that it logged nothing, so an empty handle has to answer
// silently. Both checks are non-fatal, so one failing method does not hide the ones after it.
void expectAllEmpty(std::vector<Case> const& cases)
{
    LogCapture log;
    for (Case const& c : cases) {
        EXPECT_TRUE(c.answersEmpty()) << c.method;
        EXPECT_TRUE(log.empty()) << c.method << " logged:\n" << log.dump();
        // Without this, the log text of one case would also be reported against the cases that
        // follow.
        log.clear();
    }
}

} // namespace

// ---- Layout ---------------------------------------------------------------------------------

TEST(LayoutHandle, EmptyHandleAnswers)
{
    Layout const empty;
    // The lambdas capture the handle by reference. That holds because they are all called before
    // this statement ends, while the handle is still in scope.
    expectAllEmpty({
        // Kind 0, yet not an invalid item: there is no item at all.
        {"type", [&] { return empty.type() == LayoutType::Invalid; }},
        {"isInvalid", [&] { return !empty.isInvalid(); }},
        {"expand", [&] { return empty.expand(); }},
        {"name", [&] { return empty.name().isEmpty(); }},
        {"path", [&] { return empty.path().isEmpty(); }},
        {"label", [&] { return empty.label(String("en")).isEmpty(); }},
        {"attrType", [&] { return empty.attrType() == AttrType::Null; }},
        {"arrayType", [&] { return empty.arrayType() == AttrType::Null; }},
        {"layoutCount", [&] { return empty.layoutCount() == 0; }},
        {"layout", [&] { return empty.layout(0).isNull(); }},
        {"operator[]", [&] { return empty[0].isNull(); }},
        {"layouts", [&] { return empty.layouts().empty(); }},
        {"isLayout..isSeparator",
         [&] {
             // Six predicates share this row, so a failure names the group and not the single
             // method that answered wrongly.
             return !empty.isLayout() && !empty.isHeader() && !empty.isInput() && !empty.isObject() &&
                    !empty.isObjectArray() && !empty.isSeparator();
         }},
    });
}

namespace {

// A scene with its own user directory that has read one node library with a
// laid-out type "hlShader".
struct LaidOutType : ::testing::Test {
    // Member order matters here. The directory must exist before the override that takes a path
    // from it, and both overrides must be in place before the scene is constructed. Destruction
    // runs in reverse, so the scene goes first and the directory last.
    TempDir dir;
    EnvOverride user{"QUELT_USER_DIR", dir.dir("user")};
    EnvOverride nodes{"QUELT_NODES_DIR", std::nullopt};
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};

    // A fatal failure in here makes gtest skip the test body, so the tests can rely on both loads
    // having succeeded.
    void SetUp() override
    {
        std::string const file = dir / "shader.qnd";
        // The layout lists five entries, and the tests index them one higher because the "name"
        // input comes first: the header is item 1, "-" is 2, "b" is 3, "obj" is 4 and "list" is 5.
        // Adding or moving an entry shifts those indices.
        writeFile(file, R"({
            "libInfo": { "name": "Layouts", "prefix": "hl", "version": "1.0", "sdkVersion": "26.4.0.0" },
            "hlShader": {
                "inputs": {
                    "a": { "type": "real" }, "b": { "type": "real" },
                    "obj": { "type": "object", "inputs": { "x": { "type": "real" } } },
                    "list": { "type": "object[]", "inputs": { "m": { "type": "real" } } }
                },
                "layout": [
                    { "header": { "en": "Surface", "de": "Oberfläche" }, "expand": false, "layout": [ "a" ] },
                    "-",
                    "b",
                    { "object": "obj", "layout": [ "x" ] },
                    { "object": "list", "layout": [ "m" ] }
                ]
            }
        })");
        ASSERT_TRUE(scene.get()->loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(scene.get()->loadDefs(String(file.c_str())));
    }

    // Gives null when the type was not found, so callers assert on the result before they use it.
    // The pointer is passed on as received, and the tests do not release it.
    ifc::ILayout* rawRoot() const
    {
        ifc::INode* def = scene.get()->findDefType(String("hlShader"));
        return def ? def->layout() : nullptr;
    }
};

// The tree as text, read through handles only.
std::string dump(Layout const& item, int depth = 0)
{
    // One line per item: two spaces of indent per level, the numeric type, the name, the path in
    // brackets, and " closed" when the item is not expanded.
    std::string out = std::string(depth * 2, ' ') + std::to_string(static_cast<int>(item.type())) + " " +
                      str(item.name()) + " [" + str(item.path()) + "]" + (item.expand() ? "" : " closed") + "\n";
    // The recursion ends at items whose child list is empty.
    for (Layout const& child : item.layouts())
        out += dump(child, depth + 1);
    return out;
}

} // namespace

// Compares the tree seen through handles with the raw interface, then checks each kind of item the
// fixture's document describes.
TEST_F(LaidOutType, TheTreeReadsThroughHandles)
{
    ifc::ILayout* raw = rawRoot();
    ASSERT_NE(raw, nullptr);
    Layout const root(raw);
    EXPECT_TRUE(root.isLayout());
    EXPECT_EQ(str(root.name()), "layout");

    // Every type's layout starts with its "name" input.
    LayoutVector const items = root.layouts();
    // Fatal, because items 1 to 5 are indexed below without further checks. The dump shows the
    // whole tree when the count is off.
    ASSERT_EQ(items.size(), 6u) << dump(root);
    ASSERT_EQ(root.layoutCount(), 6u);
    for (unsigned long long i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i], root.layout(i)) << i;
        EXPECT_EQ(items[i], root[i]) << i;
        // Comparing raw pointers shows that the handle refers to the very item the interface
        // returns, not to a copy.
        EXPECT_EQ(items[i].get(), raw->layout(i)) << i;
    }

    Layout const header = items[1];
    EXPECT_TRUE(header.isHeader());
    EXPECT_EQ(header.type(), LayoutType::Header);
    EXPECT_FALSE(header.expand());
    EXPECT_EQ(str(header.label(String("de"))), "Oberfläche");
    EXPECT_EQ(str(header.label(String("en"))), "Surface");
    ASSERT_EQ(header.layouts().size(), 1u);
    Layout const a = header[0];
    EXPECT_TRUE(a.isInput());
    EXPECT_EQ(str(a.name()), "a");
    EXPECT_EQ(a.attrType(), AttrType::Real);
    EXPECT_EQ(a.arrayType(), AttrType::Null);
    EXPECT_TRUE(a.layouts().empty()); // an item without children

    EXPECT_TRUE(items[2].isSeparator());
    EXPECT_TRUE(items[2].name().isEmpty());
    EXPECT_TRUE(items[3].isInput());
    EXPECT_TRUE(items[4].isObject());
    EXPECT_EQ(items[4].attrType(), AttrType::Object);
    Layout const list = items[5];
    EXPECT_TRUE(list.isObjectArray());
    // For an array the element type is reported here, while the plain input "a" above answers
    // Null.
    EXPECT_EQ(list.arrayType(), AttrType::Object);
    ASSERT_EQ(list.layoutCount(), 1u);
    // An item of an object array stands for every element.
    EXPECT_NE(str(list[0].path()).find("[*]"), std::string::npos) << str(list[0].path());

    for (Layout const& item : items)
        EXPECT_FALSE(item.isInvalid());
}

TEST_F(LaidOutType, HandlesKeepItemsAliveOnTheirOwn)
{
    ifc::ILayout* raw = rawRoot();
    ASSERT_NE(raw, nullptr);
    // The cast reaches the implementation class, whose reference count the test reads. Index 1 is
    // the header, after the "name" input.
    auto* header = static_cast<impl::Layout*>(raw->layout(1));
    // Taken before any handle to the header exists, so the later checks do not depend on how many
    // references the tree itself holds.
    std::uint32_t const refs = header->refCount();
    {
        // The root handle is a temporary that is gone after this statement. The items in the
        // vector stay valid through their own references, one for each item.
        LayoutVector const items = Layout(raw).layouts();
        EXPECT_EQ(header->refCount(), refs + 1);
        Layout const copy = items[1];
        EXPECT_EQ(header->refCount(), refs + 2);
    }
    // The vector and the copy have both ended with the block, so both of their references must
    // have been given back.
    EXPECT_EQ(header->refCount(), refs);
}

// ---- Path ---------------------------------------------------------------------------------------

TEST(PathHandle, EmptyHandleAnswers)
{
    Graph g;
    // A real node is needed so that contains() is also asked about something other than an empty
    // handle.
    Node const real(g.node("mesh", "cube"));
    Path const empty;
    expectAllEmpty({
        {"path", [&] { return empty.path().isEmpty(); }},
        {"hash", [&] { return empty.hash() == 0; }},
        {"dirty", [&] { return !empty.dirty(); }},
        {"count", [&] { return empty.count() == 0; }},
        {"contains", [&] { return !empty.contains(real) && !empty.contains(Node()); }},
        {"nodes", [&] { return empty.nodes().empty(); }},
        {"root", [&] { return empty.root().isNull(); }},
        {"leaf", [&] { return empty.leaf().isNull(); }},
        {"parent", [&] { return empty.parent(0).isNull(); }},
        // A missing path neither moves nor hides anything.
        {"transform", [&] { return empty.transform(0.5, 3) == Mat4d::identity; }},
        {"visible", [&] { return empty.visible(); }},
        {"material", [&] { return empty.material().isNull(); }},
        {"subdivision", [&] { return empty.subdivision().isNull(); }},
    });
}

namespace {

// The first path from `from` down to `to` as a handle; the reference the
// walk hands over is released once the handle holds its own.
Path firstPath(ifc::INode* from, ifc::INode* to)
{
    // The result may be null. The handle is then empty too, and the tests catch that with
    // isNull().
    ifc::IPath* raw = from->firstPathToNode(to, false);
    Path path(raw);
    // The release has to come after the handle is built: dropping the walk's reference first could
    // destroy the path before the handle had taken its own.
    if (raw)
        raw->decRef();
    return path;
}

} // namespace

TEST(PathHandle, ChainOfThreeNodes)
{
    Graph g;
    impl::Node* a = g.xform("a");
    impl::Node* b = g.xform("b");
    impl::Node* c = g.node("mesh", "c");
    Graph::addChild(a, b);
    Graph::addChild(b, c);

    Path const path = firstPath(a, c);
    ASSERT_FALSE(path.isNull());
    EXPECT_EQ(str(path.path()), "a|b|c");
    EXPECT_EQ(path.hash(), String("a|b|c").hash());
    EXPECT_EQ(path.count(), 3u);
    EXPECT_EQ(path.root(), Node(a));
    EXPECT_EQ(path.leaf(), Node(c));
    // parent() counts upwards from the leaf: with a|b|c, index 0 is b, index 1 is a, and index 2
    // is past the root and gives an empty handle.
    EXPECT_EQ(path.parent(0), Node(b));
    EXPECT_EQ(path.parent(1), Node(a));
    EXPECT_TRUE(path.parent(2).isNull());
    EXPECT_TRUE(path.contains(Node(b)));
    EXPECT_FALSE(path.contains(Node()));
    EXPECT_FALSE(path.contains(Node(g.node("mesh", "elsewhere"))));

    // The list runs from root to leaf, the opposite direction to parent().
    NodeVector const nodes = path.nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], Node(a));
    EXPECT_EQ(nodes[1], Node(b));
    EXPECT_EQ(nodes[2], Node(c));
}

TEST(PathHandle, TransformDirtyMaterialAndSubdivisionAreThePaths)
{
    Graph g;
    impl::Node* world = g.xform("world");
    impl::Node* arm = g.xform("arm");
    impl::Node* cube = g.node("mesh", "cube");
    impl::Node* glass = g.node("glass", "glass", {"material"});
    impl::Node* smooth = g.node("subdivision", "smooth");
    Graph::addChild(world, arm);
    Graph::addChild(arm, cube);
    Graph::setSteps(world, {{0.0, graph_test::translate(1, 2, 3)}});
    // The material is linked on the middle node and the subdivision on the root, with neither on
    // the cube, so the path has to find both above its leaf.
    Graph::setLink(arm, "material", glass);
    Graph::setLink(world, "subdivision", smooth);
    // Clears the flags left from building the graph, so the dirty checks below see just what the
    // test sets itself.
    g.clearDirty();

    Path const path = firstPath(world, cube);
    ASSERT_FALSE(path.isNull());
    ifc::IPath* raw = path.get();
    EXPECT_TRUE(graph_test::near(path.transform(0.0, ~0ull), raw->transform(0.0, ~0ull)));
    // Only the root is given a transform step, so the whole path must come out as that one
    // translation.
    EXPECT_TRUE(graph_test::near(path.transform(0.0, ~0ull), graph_test::translate(1, 2, 3)));
    EXPECT_EQ(path.material(), Node(glass));
    EXPECT_EQ(path.subdivision(), Node(smooth));

    EXPECT_FALSE(path.dirty());
    world->setDirty(true);
    EXPECT_FALSE(path.dirty()); // the root's own flag does not count
    cube->setDirty(true);
    EXPECT_TRUE(path.dirty());
}

// An explicit value on the leaf wins over the root, "inherit" passes the question upwards, and a
// path with "inherit" throughout is visible. The last row also shows that upper case is accepted.
TEST(PathHandle, TheXformNearestTheLeafDecidesVisibility)
{
    struct Row {
        char const* root;
        char const* leaf;
        bool visible;
    } const rows[] = {
        {"hidden", "visible", true},
        {"hidden", "inherit", false},
        {"inherit", "inherit", true},
        {"visible", "HIDDEN", false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.root) + " / " + row.leaf);
        // A new graph for each row, so no visibility setting carries over.
        Graph g;
        impl::Node* root = g.xform("root");
        impl::Node* leaf = g.xform("leaf");
        Graph::addChild(root, leaf);
        Graph::setVisibility(root, row.root);
        Graph::setVisibility(leaf, row.leaf);
        Path const path = firstPath(root, leaf);
        ASSERT_FALSE(path.isNull());
        EXPECT_EQ(path.visible(), row.visible);
    }
}

TEST(PathHandle, HandlesOwnThePathAndItsNodeList)
{
    Graph g;
    impl::Node* world = g.xform("world");
    impl::Node* cube = g.node("mesh", "cube");
    Graph::addChild(world, cube);
    // Counts are compared with this starting value, so paths that already exist elsewhere do not
    // disturb the test.
    long long const paths = impl_pathInstanceCount();
    std::int32_t const cubeRefs = cube->refCount();
    {
        Path const path = firstPath(world, cube);
        EXPECT_EQ(impl_pathInstanceCount(), paths + 1);
        {
            NodeVector const nodes = path.nodes();
            EXPECT_EQ(nodes.size(), 2u);
            // The path's reference and the vector's; the drained list is gone.
            EXPECT_EQ(cube->refCount(), cubeRefs + 2);
        }
        // With the node vector gone, only the path's own reference to the cube remains.
        EXPECT_EQ(cube->refCount(), cubeRefs + 1);
        Path const copy = path;
        EXPECT_EQ(copy, path);
    }
    // Both handles shared one path, so the count returns to its start only if each gave up its
    // reference and firstPath() kept none.
    EXPECT_EQ(impl_pathInstanceCount(), paths);
    EXPECT_EQ(cube->refCount(), cubeRefs);
}
