// The node handle's node library, procedures, observers, icons, help page,
// point cloud and copies, on nodes of a real scene.

#include "test_handle_node_support.h"

#include "quelt_sdk/svg/missing_icon.h"

namespace {

using namespace handle_node_test;

struct HandleNodeProcs : ::testing::Test {
    CoreScene scene;
};

// What the procedures below were called with.
struct Seen {
    int calls = 0;
    ifc::INode* node = nullptr;
    void* data = nullptr;
    ifc::ModifyFlags* flags = nullptr;
    ifc::INode* target = nullptr;
    ifc::IInput* input = nullptr;
    // The one field that is an input: a test sets it to choose what all three procedures return.
    bool result = true;
};
// Global because the procedures are bound as plain functions and have nowhere else to leave their
// notes. Tests assign a fresh Seen before a step, so that nothing from an earlier call can satisfy
// a check.
Seen g_seen;

bool prepProc(ifc::INode* node, void* data)
{
    ++g_seen.calls;
    g_seen.node = node;
    g_seen.data = data;
    return g_seen.result;
}

bool modifyProc(ifc::INode* node, ifc::ModifyFlags* flags, ifc::INode* target)
{
    ++g_seen.calls;
    g_seen.node = node;
    g_seen.flags = flags;
    g_seen.target = target;
    // The flags may be null. Otherwise one more bit is set in the caller's own variable, which
    // shows that the pointer itself was passed on and not a copy of the value.
    if (flags)
        *flags |= 4u;
    return g_seen.result;
}

bool changedProc(ifc::IInput* input)
{
    ++g_seen.calls;
    g_seen.input = input;
    return g_seen.result;
}

TEST_F(HandleNodeProcs, NodeLibraryOfACoreType)
{
    Node node = scene.make("camera", "cam");
    // Fetched through the scene for comparison. The handle must return this very object, as the
    // pointers are compared, while path and id are compared as text.
    ifc::ILibInfo* const core = scene.get()->libInfo(String("quelt_nodes.qnd"));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(node.libInfo().get(), core);
    EXPECT_EQ(str(node.libPath()), "quelt_nodes.qnd");
    EXPECT_EQ(str(node.libID()), str(core->id()));
}

TEST_F(HandleNodeProcs, ProceduresReceiveTheirArgumentsUnchanged)
{
    Node node = scene.make("camera", "cam");
    Node target = scene.make("xform", "target");
    Input input = node.input(String("name"));
    ifc::ModifyFlags flags = 1u;

    // No procedure bound: Prep and Changed have nothing to do, Modify fails.
    EXPECT_FALSE(node.hasNodePrep() || node.hasNodeModify() || node.hasNodeChanged());
    EXPECT_TRUE(node.nodePrep());
    EXPECT_FALSE(node.nodeModify(&flags, target));
    EXPECT_TRUE(node.nodeChanged(input));
    // The failed modify call must leave the caller's flags as they were.
    EXPECT_EQ(flags, 1u);

    // The procedures and the data pointer are set straight on the internal node behind the handle,
    // whose queries then have to reflect them.
    impl::Node* raw = internal(node);
    int payload = 0;
    raw->m_nodePrepProc = prepProc;
    raw->m_nodeModifyProc = modifyProc;
    raw->m_nodeChangedProc = changedProc;
    raw->m_data = &payload;
    EXPECT_TRUE(node.hasNodePrep());
    EXPECT_TRUE(node.hasNodeModify());
    EXPECT_TRUE(node.hasNodeChanged());
    // These three were left unbound, so each query has to look at its own procedure and not at
    // whether the node has some procedure.
    EXPECT_FALSE(node.hasNodeInit());
    EXPECT_FALSE(node.hasNodeEval());
    EXPECT_FALSE(node.hasNodeFree());
    EXPECT_EQ(node.data(), &payload);

    g_seen = Seen();
    EXPECT_TRUE(node.nodePrep());
    EXPECT_EQ(g_seen.node, node.get());
    EXPECT_EQ(g_seen.data, &payload);

    g_seen = Seen();
    EXPECT_TRUE(node.nodeModify(&flags, target));
    EXPECT_EQ(g_seen.flags, &flags);
    EXPECT_EQ(g_seen.target, target.get());
    // The flags started as 1 and the procedure set bit 4, giving 5.
    EXPECT_EQ(flags, 5u);
    // Null flags are passed on as null, and an empty target handle arrives as a null node.
    EXPECT_TRUE(node.nodeModify(nullptr, Node()));
    EXPECT_EQ(g_seen.flags, nullptr);
    EXPECT_EQ(g_seen.target, nullptr);

    g_seen = Seen();
    // With the procedures now answering false, the handle must return that answer and not just
    // report that a call took place.
    g_seen.result = false;
    EXPECT_FALSE(node.nodeChanged(input));
    EXPECT_EQ(g_seen.input, input.get());
    EXPECT_FALSE(node.nodePrep());
    // An empty input reaches the node as null, which it takes as nothing to do.
    int const calls = g_seen.calls;
    EXPECT_TRUE(node.nodeChanged(Input()));
    EXPECT_EQ(g_seen.calls, calls);

    // payload lives on this function's stack while the node belongs to the fixture's scene, which
    // outlives it. The bindings are removed here so that the node does not keep a pointer to a
    // dead variable.
    raw->m_nodePrepProc = nullptr;
    raw->m_nodeModifyProc = nullptr;
    raw->m_nodeChangedProc = nullptr;
    raw->m_data = nullptr;
}

TEST_F(HandleNodeProcs, Observers)
{
    Node node = scene.make("camera", "cam");
    Node source = scene.make("camera", "source");
    Output out = source.createOutput(String("outValue"), AttrType::Real);
    Input value = node.createInput(String("value"), AttrType::Real);
    ASSERT_TRUE(out && value);

    NotingObserver first;
    NotingObserver second;
    // The bool results say whether something changed: nobody to remove here, a second subscription
    // of the same observer refused, and likewise for removals further down.
    EXPECT_FALSE(node.unsubscribeAll());
    EXPECT_TRUE(node.subscribe(&first));
    EXPECT_FALSE(node.subscribe(&first));
    EXPECT_TRUE(node.subscribe(&second));

    ASSERT_TRUE(value.get()->setReal(2.0));
    ASSERT_TRUE(value.get()->connect(out.get()));
    // Setting the value and connecting it give one note each, in the order of the calls. Both
    // observers must have seen the same.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"changed:cam.value", "connected:cam.value"}));
    EXPECT_EQ(second.calls, first.calls);

    EXPECT_TRUE(node.unsubscribe(&first));
    EXPECT_FALSE(node.unsubscribe(&first));
    value.get()->disconnect();
    // first was removed before the disconnect and stays at two notes, while second receives a
    // third.
    EXPECT_EQ(first.calls.size(), 2u);
    EXPECT_EQ(second.calls.size(), 3u);

    // Also needed for lifetime: both observers are locals and go away before the fixture's scene
    // does.
    EXPECT_TRUE(node.unsubscribeAll());
    EXPECT_FALSE(node.unsubscribeAll());
    ASSERT_TRUE(value.get()->setReal(3.0));
    EXPECT_EQ(second.calls.size(), 3u);
}

TEST_F(HandleNodeProcs, IconsOwnFallbackAndRendered)
{
    Node camera = scene.make("camera", "cam");
    String const icon = camera.svgIcon(false);
    EXPECT_NE(str(icon).find("<svg"), std::string::npos);
    // With position 0, rfind can match only at the very start, so this says that the text does not
    // begin with these three bytes.
    EXPECT_NE(str(icon).rfind("\xEF\xBB\xBF", 0), 0u);

    // A type made on the spot has no icon of its own; the flag decides
    // whether one is lent.
    Node plain = scene.make("handleTestPlain", "plain");
    // With true, a type without its own icon gives an empty text; with false it gets a substitute.
    EXPECT_TRUE(plain.svgIcon(true).isEmpty());
    EXPECT_NE(str(plain.svgIcon(false)).find("<svg"), std::string::npos);

    // Width and height differ on purpose of the check: were they swapped, the two size comparisons
    // below would both fail.
    tq::quelt_sdk::Svg const rendered = camera.renderSvg(24, 20, 0xffffffffu, false);
    ASSERT_TRUE(rendered);
    EXPECT_TRUE(rendered.get()->ok()) << str(rendered.get()->status());
    EXPECT_EQ(rendered.get()->xres(), 24);
    EXPECT_EQ(rendered.get()->yres(), 20);
    EXPECT_EQ(str(rendered.get()->svg()), str(icon));
}

TEST_F(HandleNodeProcs, HtmlHelpGivesThePageOfTheType)
{
    Node camera = scene.make("camera", "cam");
    std::string const page = str(camera.htmlHelp(true, String("en")));
    EXPECT_EQ(page.rfind("<html><head>", 0), 0u) << page.substr(0, 200);
    // Compares the last 14 characters, so nothing may follow the closing tags.
    EXPECT_EQ(page.substr(page.size() - std::string("</body></html>").size()), "</body></html>");
    EXPECT_NE(page.find("id=\"camera\""), std::string::npos);
    EXPECT_NE(page.find("A camera looks into the scene"), std::string::npos);
    // The text argument changes nothing.
    EXPECT_EQ(str(camera.htmlHelp(true, String("fr"))), page);

    // With false the result is the bare section on the type, without the surrounding page, and is
    // therefore shorter.
    std::string const section = str(camera.htmlHelp(false, String()));
    EXPECT_NE(section.rfind("<html>", 0), 0u);
    EXPECT_NE(section.find("id=\"camera\""), std::string::npos);
    EXPECT_LT(section.size(), page.size());
}

TEST_F(HandleNodeProcs, PointCloudOfNoFraction)
{
    Node xform = scene.make("xform", "x");
    EXPECT_EQ(xform.pointCloudCount(), 0u);
    // A fraction of 0.0 must give nothing whatever the maximum is, be it negative, zero or
    // positive.
    for (long long maximum : {-1ll, 0ll, 100ll}) {
        BufRef const cloud = xform.pointCloud(0.0, maximum);
        // said() answers "no buffer" only if the pointer, type, count, stride, offset and
        // ownership flag are all unset, so this checks more than a null pointer.
        EXPECT_EQ(said(cloud), "no buffer") << maximum;
    }
}

TEST_F(HandleNodeProcs, CopiesOfANodeOutsideAnySceneAreEmpty)
{
    long long const before = Node::instanceCount();
    {
        // A null scene makes a node that belongs nowhere, so there is no place in which a copy or
        // a converted node could be made.
        auto* raw = new impl::Node(nullptr, String("camera"), String("loose"));
        Node loose(raw);
        // A new node starts with one reference and the handle added its own. Dropping the first
        // leaves the handle as sole owner, so the node dies at the end of this block.
        raw->decRef(); // the handle keeps it
        EXPECT_FALSE(loose.clone(true));
        EXPECT_FALSE(loose.convertTo(String("xform")));
        EXPECT_FALSE(loose.scene(false));
        // The refused clone and conversion must not have left a half-made node behind: loose is
        // the only addition.
        EXPECT_EQ(Node::instanceCount(), before + 1);
    }
    EXPECT_EQ(Node::instanceCount(), before);
}

} // namespace
