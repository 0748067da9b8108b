// Node identity: type tests, display names and labels, the content hash and
// its skip rules, the dependency search (order, cycles, downstream), the
// dirty state through dependencies, file paths, and cloning a prototype.

#include "tests/quelt_sdk/model_test_support.h"
#include "tests/quelt_sdk/node_test_support.h"

#include "quelt_sdk/model/layout.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace model_test;

// Drains the iterator into plain strings, so a test can compare order and content in one
// expression. It takes over the reference that `dependencies` returns.
std::vector<std::string> namesOf(ifc::INodeIterator* it)
{
    std::vector<std::string> names;
    for (ifc::INode* n = it->first(); n; n = it->next())
        names.push_back(str(n->name()));
    // Drops that reference; the caller must not touch the iterator afterwards, which is why the
    // tests pass the result of `dependencies` straight in.
    it->decRef();
    return names;
}

// ---- Type and names ------------------------------------------------------------------------------

TEST(NodeIdentity, TypeDescriptionAndTypeTests)
{
    // With no bases the description is the bare type; with bases they follow in brackets, in the
    // order they are stored.
    Owned<impl::Node> plain(newNode("texture3d", "n"));
    EXPECT_EQ(str(plain->typeDesc()), "texture3d");
    Owned<impl::Node> derived(newNode("noise", "m"));
    // The bases are written straight into the field, so the tests below rest on this list alone
    // and need no scene or registered type.
    derived->m_bases = StringVector({String("texture3d"), String("texture")});
    EXPECT_EQ(str(derived->typeDesc()), "noise [texture3d, texture]");

    EXPECT_TRUE(derived->isTypeOf(String("noise")));
    EXPECT_FALSE(derived->isTypeOf(String("Noise")));  // the type itself: exact
    EXPECT_TRUE(derived->isTypeOf(String("TEXTURE"))); // bases: any case
    // An empty list matches nothing. In a longer list one match is enough: "mesh" misses here, and
    // "Texture3D" matches the base "texture3d" despite its case.
    EXPECT_FALSE(derived->isTypeOfAny(StringVector()));
    EXPECT_TRUE(derived->isTypeOfAny(StringVector({String("mesh"), String("Texture3D")})));
    EXPECT_EQ(str(derived->id()), "m");
}

TEST(NodeIdentity, DisplayNameAndLabel)
{
    Owned<impl::Node> n(newNode("mesh", "mesh12"));
    // Without a "name" input the display name falls back to the name the node was made with.
    EXPECT_EQ(str(n->displayName()), "mesh12");
    ifc::IInput* name = n->createInput(String("name"), AttrType::String);
    // Setting blanks succeeds, but a name of nothing but spaces counts as none, so the fallback
    // still applies.
    ASSERT_TRUE(name->setString(String("   ")));
    EXPECT_EQ(str(n->displayName()), "mesh12");
    // The spaces around a real name are trimmed from the display name.
    ASSERT_TRUE(name->setString(String("  teapot  ")));
    EXPECT_EQ(str(n->displayName()), "teapot");

    // No label for the language, the locale or English: the display name.
    n->m_labels.set(String("xx"), String("other"));
    // The expected text goes through `titleCased` as well, so the test checks which text is chosen
    // and not how title casing works.
    EXPECT_EQ(str(n->label(String("yy"))), str(String("teapot").titleCased(true)));
    // English is the fallback for the unknown language "yy"; the "xx" label set earlier was passed
    // over.
    n->m_labels.set(String("en"), String("english label"));
    EXPECT_EQ(str(n->label(String("yy"))), str(String("english label").titleCased(true)));

    // Works because this node already has a "name" input. The unnamed node below has none, so the
    // call fails with one error instead of creating the input.
    EXPECT_TRUE(n->setDisplayName(String("cup")));
    EXPECT_EQ(str(n->displayName()), "cup");
    Owned<impl::Node> unnamed(newNode("mesh", "m"));
    LogCapture log;
    EXPECT_FALSE(unnamed->setDisplayName(String("cup")));
    EXPECT_EQ(log.count(LogType::Error), 1u);
}

TEST(NodeIdentity, FilePaths)
{
    // The type "path" is what lets a node be read as a path; the mesh node at the end of the test
    // is refused.
    Owned<impl::Node> n(newNode("path", "p"));
    ifc::IInput* dir = n->createInput(String("dir"), AttrType::String);
    ifc::IInput* file = n->createInput(String("file"), AttrType::String);
    ifc::IInput* ext = n->createInput(String("ext"), AttrType::String);
    ASSERT_TRUE(dir->setString(String("/textures")));
    ASSERT_TRUE(file->setString(String("wood")));
    ASSERT_TRUE(ext->setString(String("png")));
    // The parts are joined with a slash and a dot. The dot is added only where the extension lacks
    // one, so "png" and ".jpg" both end up with a single dot.
    EXPECT_EQ(str(n->asPath()), "/textures/wood.png");
    EXPECT_EQ(str(n->displayName()), "wood.png");
    ASSERT_TRUE(ext->setString(String(".jpg")));
    EXPECT_EQ(str(n->asPath()), "/textures/wood.jpg");
    // Without a file name there is no path, even though directory and extension are still set, and
    // the display name goes back to "p".
    ASSERT_TRUE(file->setString(String()));
    EXPECT_EQ(str(n->asPath()), "");
    EXPECT_EQ(str(n->displayName()), "p");

    Owned<impl::Node> other(newNode("mesh", "m"));
    LogCapture log;
    EXPECT_EQ(str(other->asPath()), "");
    EXPECT_TRUE(log.has(LogType::Error, "Cannot read node 'm' as a path."));
}

// ---- Hash ------------------------------------------------------------------------------------------

TEST(NodeHash, SkipRules)
{
    // The two nodes differ in name alone: same type, same single input, same value. A hash that
    // still differs once names are skipped would point to something else leaking in.
    Owned<impl::Node> a(newNode("mesh", "a"));
    Owned<impl::Node> b(newNode("mesh", "b"));
    for (impl::Node* n : {a.get(), b.get()})
        ASSERT_TRUE(n->createInput(String("scale"), AttrType::Real)->setReal(2.0));

    unsigned long long const inputHash = a->inputAt(0)->hash(StringVector());
    // The node's hash starts from its name and folds in the input's hash. The type does not enter
    // it; it only decides whether the node is skipped.
    EXPECT_EQ(a->hash(StringVector()), impl::hashCombine(String("a").hash(), inputHash));
    EXPECT_NE(a->hash(StringVector()), b->hash(StringVector()));
    // The skip word "name" works in any case and leaves out the node's own name.
    EXPECT_EQ(a->hash(StringVector({String("NAME")})), b->hash(StringVector({String("NAME")})));
    // Naming the node's type skips the node as a whole, which shows as hash 0.
    EXPECT_EQ(a->hash(StringVector({String("mesh")})), 0u);
    EXPECT_NE(a->hash(StringVector({String("MESH")})), 0u); // the type compares exactly
    a->m_bases = StringVector({String("shape")});
    // Bases are compared in any case, unlike the type itself, so "SHAPE" finds the base "shape"
    // and skips the node.
    EXPECT_EQ(a->hash(StringVector({String("SHAPE")})), 0u);
    // An input hashing to 0 changes nothing.
    EXPECT_EQ(a->hash(StringVector({String("scale")})), String("a").hash());

    // Where a file sits is no part of a path node's hash.
    Owned<impl::Node> p(newNode("path", "p"));
    ifc::IInput* dir = p->createInput(String("dir"), AttrType::String);
    unsigned long long const before = p->hash(StringVector());
    ASSERT_TRUE(dir->setString(String("/elsewhere")));
    EXPECT_EQ(p->hash(StringVector()), before);
    // The same steps on a mesh do change the hash, so the exemption belongs to path nodes and not
    // to inputs named "dir".
    Owned<impl::Node> q(newNode("mesh", "q"));
    ifc::IInput* qDir = q->createInput(String("dir"), AttrType::String);
    unsigned long long const qBefore = q->hash(StringVector());
    ASSERT_TRUE(qDir->setString(String("/elsewhere")));
    EXPECT_NE(q->hash(StringVector()), qBefore);
}

// A node two inputs refer to is part of both their hashes. Levels that each
// refer twice to the next give the same hash as levels that refer to two
// copies of it (names left out, so the copies hash alike), and 64 such
// levels, 2^64 references deep, hash at all.
TEST(NodeHash, NodesReferredToTwiceHashAsCopiesWould)
{
    // Names must be skipped: the shared nodes are called s0, s1 and so on, the copies t0, t1, and
    // those names would otherwise make the two graphs differ.
    StringVector const skip({String("name")});
    // Level k of the shared graph refers twice to level k + 1.
    auto shared = [](int levels) {
        std::deque<Owned<impl::Node>> nodes;
        // The nodes are all made before they are linked, because level k needs level k + 1 to
        // exist. Only the last level carries a value.
        for (int k = 0; k < levels; ++k)
            nodes.emplace_back(newNode("value", ("s" + std::to_string(k)).c_str()));
        EXPECT_TRUE(nodes.back()->createInput(String("scale"), AttrType::Real)->setReal(3.0));
        for (int k = 0; k + 1 < levels; ++k)
            for (char const* name : {"left", "right"})
                EXPECT_TRUE(nodes[k]->createInput(String(name), AttrType::Node)->setNode(nodes[k + 1].get()));
        return nodes;
    };
    // The same as a tree: every reference to a copy of its own.
    std::deque<Owned<impl::Node>> copies;
    // A `std::function`, since the lambda has to call itself. With 5 levels it makes 1 + 2 + 4 + 8
    // + 16 = 31 nodes, where the shared graph has 5.
    std::function<impl::Node*(int, int)> tree = [&](int level, int levels) {
        copies.emplace_back(newNode("value", ("t" + std::to_string(copies.size())).c_str()));
        // Taken before the recursion, which appends to `copies`; afterwards `back()` would be a
        // node from further down the tree.
        impl::Node* const node = copies.back().get();
        if (level + 1 == levels) {
            EXPECT_TRUE(node->createInput(String("scale"), AttrType::Real)->setReal(3.0));
            return node;
        }
        for (char const* name : {"left", "right"})
            EXPECT_TRUE(node->createInput(String(name), AttrType::Node)->setNode(tree(level + 1, levels)));
        return node;
    };
    std::deque<Owned<impl::Node>> const small = shared(5);
    impl::Node* const top = tree(0, 5);
    EXPECT_EQ(small.front()->hash(skip), top->hash(skip));
    // Guards against a hash that comes out the same at each level, which would let the comparison
    // above pass for the wrong reason.
    EXPECT_NE(small.front()->hash(skip), small[1]->hash(skip));

    // Just 64 nodes, but far too many paths to walk one by one. The test can only finish if a
    // node's hash is worked out once and reused for its other references.
    std::deque<Owned<impl::Node>> const deep = shared(64);
    EXPECT_NE(deep.front()->hash(skip), 0u);
}

// ---- Dependencies ------------------------------------------------------------------------------------

class NodeDependencies : public ::testing::Test {
protected:
    // a feeds b through a connection; c reads b through a node reference
    // inside an object input; d is fed by c.
    NodeDependencies()
        : a(newNode("value", "a")), b(newNode("value", "b")), c(newNode("value", "c")), d(newNode("value", "d"))
    {
        EXPECT_TRUE(b->createInput(String("in"), AttrType::Real)->connect(a->createOutput(String("out"), AttrType::Real)));
        ifc::IInput* group = c->createInput(String("group"), AttrType::Object);
        EXPECT_TRUE(group->createInput(String("ref"), AttrType::Node)->setNode(b.get()));
        EXPECT_TRUE(d->createInput(String("in"), AttrType::Real)->connect(c->createOutput(String("out"), AttrType::Real)));
    }
    // Undoes the three links while the four nodes are still alive. The `Owned` members are
    // released after this body, so no node goes away while another still refers to it.
    ~NodeDependencies() override
    {
        b->inputAt(0)->disconnect();
        d->inputAt(0)->disconnect();
        // The outer input is the object "group", the inner one its "ref"; setting null drops the
        // reference to b.
        c->inputAt(0)->inputAt(0)->setNode(nullptr);
    }

    Owned<impl::Node> a, b, c, d;
};

TEST_F(NodeDependencies, UpstreamDepthFirstWithoutTheNodeItself)
{
    // The first flag chooses the order. False lists a node before what it depends on, so c gives
    // b, then a; true puts dependencies first, so a comes before b. In neither case is c itself
    // listed.
    EXPECT_EQ(namesOf(c->dependencies(false, false)), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(namesOf(c->dependencies(true, false)), (std::vector<std::string>{"a", "b"}));
    // A node without inputs still returns an iterator, an empty one; `namesOf` calls it without a
    // null check.
    EXPECT_TRUE(namesOf(a->dependencies(false, false)).empty());
}

TEST_F(NodeDependencies, DownstreamAddsWhatTheOutputsFeed)
{
    std::vector<std::string> const names = namesOf(a->dependencies(false, true));
    EXPECT_EQ(names, (std::vector<std::string>{"b"})); // b's output feeds nobody; c only references b

    // The upstream nodes come first, as in the plain search, then d, which c's output feeds.
    std::vector<std::string> const fromC = namesOf(c->dependencies(false, true));
    EXPECT_EQ(fromC, (std::vector<std::string>{"b", "a", "d"}));
}

TEST_F(NodeDependencies, DirtyThroughDependencies)
{
    // Clears the flags of the whole chain first, so that a's flag is the only thing the later
    // answers can come from.
    for (impl::Node* n : {a.get(), b.get(), c.get(), d.get()})
        n->setDirty(false);
    EXPECT_FALSE(c->dirty(true));
    a->setDirty(true);
    // With false only c's own flag is read; with true the search goes from c through b to a.
    EXPECT_FALSE(c->dirty(false));
    EXPECT_TRUE(c->dirty(true));
    EXPECT_TRUE(c->m_dirty); // remembered
    // Since the answer was stored in c, clearing a alone would leave c dirty on its own account.
    c->setDirty(false);
    a->setDirty(false);
    EXPECT_FALSE(c->dirty(true));
}

TEST(NodeDependencyCycles, ANodeFeedingItselfIsListedOnce)
{
    Owned<impl::Node> n(newNode("value", "n"));
    ifc::IInput* input = n->createInput(String("in"), AttrType::Real);
    ifc::IOutput* output = n->createOutput(String("out"), AttrType::Real);
    // Past the checks, as an old scene file might hold it.
    impl::linkInput(in(input), out(output));
    tq::ds::Vector<ifc::INode*> deps;
    // The raw search does list the starting node when a cycle leads back to it, but once, and it
    // ends. `dependencies` then filters that node out, hence the empty list below.
    impl::collectDependencies(n.get(), deps, true);
    EXPECT_EQ(deps.size(), 1u);
    EXPECT_TRUE(namesOf(n->dependencies(false, true)).empty());
    // Breaks the self-link before the node is released.
    input->disconnect();
}

// ---- Cloning ----------------------------------------------------------------------------------------

int g_inits = 0;
// Gives each node it runs on a block of its own, so comparing data pointers shows whether two
// nodes share data, and the counter shows how often it ran.
bool countingInit(ifc::INode*, void** data)
{
    ++g_inits;
    *data = new int(g_inits);
    return true;
}
// Counterpart of `countingInit`, to be set together with it. The cast matters: the block must be
// deleted as the int it was made as.
bool countingFree(ifc::INode*, void** data)
{
    delete static_cast<int*>(*data);
    *data = nullptr;
    return true;
}

TEST(NodeClone, APrototypeCloneIsAFreshNodeOfItsType)
{
    TestScene scene;
    impl::Node* proto = scene.define("shiny", StringVector({String("material")}));
    ASSERT_NE(proto, nullptr);
    proto->m_labels.set(String("en"), String("Shiny"));
    proto->m_nodeInitProc = countingInit;
    proto->m_nodeFreeProc = countingFree;
    proto->createInput(String("roughness"), AttrType::Real)->setReal(0.25);
    proto->createOutput(String("outColor"), AttrType::Rgba);
    impl::Layout* layout = impl::Layout::createLayout();
    proto->setLayout(layout);
    node_test::RecordingObserver observer;
    proto->subscribe(&observer);
    // Gives the prototype data of its own, so there is a pointer the clone could wrongly share.
    proto->nodeInit();
    // Read after the prototype's own init, so that the one further run expected below is the
    // clone's.
    int const before = g_inits;

    impl::Node* node = scene.create("shiny", "shiny1");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(str(node->name()), "shiny1");
    EXPECT_EQ(str(node->type()), "shiny");
    EXPECT_EQ(node->m_bases.size(), 1u);
    EXPECT_EQ(str(node->label(String("en"))), "Shiny");
    EXPECT_EQ(node->layout(), layout);
    EXPECT_EQ(node->fnNodeInit(), proto->fnNodeInit());
    // Labels, bases, layout and procedures carry over to the clone; the observers do not.
    EXPECT_TRUE(node->m_observers.empty());
    EXPECT_EQ(g_inits, before + 1);
    ASSERT_NE(node->data(), nullptr);
    EXPECT_NE(node->data(), proto->data());
    double roughness = 0.0;
    ASSERT_TRUE(node->findInput(String("roughness"))->getReal(roughness, false, nullptr));
    EXPECT_EQ(roughness, 0.25);
    // The paths start with the new name, so the copied attributes belong to the clone and not to
    // the prototype.
    EXPECT_EQ(str(node->findInput(String("roughness"))->path()), "shiny1.roughness");
    EXPECT_EQ(str(node->outputNamed(String("outColor"))->path()), "shiny1.outColor");
    EXPECT_EQ(node->outputNamed(String("outColor"))->node(), node);
    // The observer is a local that dies before the scene and its prototype, so it must be taken
    // off first.
    proto->unsubscribe(&observer);
}

TEST(NodeClone, NothingIsNotifiedWhileTheCopyIsFilled)
{
    TestScene scene;
    Owned<impl::Node> src(newNode("shiny", "src", scene.get()));
    src->createInput(String("roughness"), AttrType::Real)->setReal(0.5);
    ifc::IInput* ref = src->createInput(String("ref"), AttrType::Node);
    Owned<impl::Node> target(newNode("t", "target", scene.get()));
    ref->setNode(target.get());
    src->createArray(String("weights"), AttrType::Real)->appendElement();
    node_test::RecordingObserver observer;
    src->subscribe(&observer);
    // Undo is enabled after the source is filled and the step count read just before cloning, so
    // any extra step would come from the copy.
    scene->enableUndo();
    std::size_t const steps = scene->undoList().size();

    Owned<impl::Node> copy(src->clone(scene.get(), String("copy")));
    EXPECT_EQ(scene->undoList().size(), steps);
    EXPECT_TRUE(observer.calls().empty());
    EXPECT_TRUE(copy->m_observers.empty());
    // Whatever quiet state served while filling has ended: the copy reports changes normally from
    // here on.
    EXPECT_FALSE(copy->quiet());
    ifc::INode* value = nullptr;
    // A node reference is copied as a reference: the clone points to the same target, not to a
    // clone of it.
    ASSERT_TRUE(copy->findInput(String("ref"))->getNode(value, false, nullptr));
    EXPECT_EQ(value, target.get());
    src->unsubscribe(&observer);
}

TEST(NodeClone, WithoutASceneThereIsNoCloneOrConversion)
{
    // Made without a scene. Both calls answer null in that case, so callers have to check the
    // result.
    Owned<impl::Node> n(newNode("mesh", "n"));
    EXPECT_EQ(n->clone(true), nullptr);
    EXPECT_EQ(n->convertTo(String("sphere")), nullptr);
}

} // namespace
