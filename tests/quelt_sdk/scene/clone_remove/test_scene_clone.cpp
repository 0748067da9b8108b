// The whole-scene copy: what it carries over, the dependency order of its
// nodes, connections and references rewired to its own nodes, independence
// from the source (values, metadata, base lists, removed nodes), buffers
// copied or handed over, a source with a dependency cycle, and a copy taken
// while another thread edits the source.

#include "tests/quelt_sdk/input_test_support.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace roles_test;
using input_test::LogCapture;
using tq::LogType;

namespace {

using Ids = std::vector<std::string>;
// A scene copy held by the test.
class CopyRef : public tq::RefersTo<impl::Scene> {
public:
    using RefersTo::RefersTo;
    impl::Scene* operator->() const { return get(); }
};

// A source scene that can also stand for what node removal with undo on
// leaves behind, before removal itself exists.
class CloneSource : public RoleScene {
public:
    // Out of the node list and the name tables, into the store of removed
    // nodes, which takes over the list's reference.
    void keepRemoved(ifc::INode* node)
    {
        std::lock_guard<std::recursive_mutex> lock(nodesMutex());
        String const id = node->id();
        m_nodes.erase(node);
        m_nodesByName.erase(id);
        removeFromNameMap(id);
        m_removedNodes.find(id).push_back(node);
    }

    impl::NodeList removed(char const* id) const { return m_removedNodes.at(String(id)); }
};

// The copy, held by the test: it comes without a reference.
CopyRef cloneOf(impl::Scene* source)
{
    auto* copy = static_cast<impl::Scene*>(source->clone());
    EXPECT_NE(copy, nullptr);
    EXPECT_EQ(copy ? copy->refCount() : 1u, 0u);
    return CopyRef(copy);
}

Ids ids(StringVector const& list)
{
    Ids out;
    for (String const& s : list)
        out.push_back(str(s));
    return out;
}

ifc::INode* referenced(ifc::INode* node, char const* name)
{
    return linked(node, name);
}

double realOf(ifc::INode* node, char const* name)
{
    double value = -1.0;
    input(node, name)->getReal(value, false, nullptr);
    return value;
}

// The material graph, with a value and a text on the material.
class SceneClone : public ::testing::Test {
protected:
    void SetUp() override
    {
        source->defineCoreTypes();
        source->define("flag", {}, {{"enabled", AttrType::Bool}});
        RoleScene::MaterialGraph const g = source->buildMaterialGraph();
        mat = g.mat;
        texA = g.texA;
        texB = g.texB;
        model = g.model;
        ASSERT_EQ(input(mat, "color")->output(), texA->outputNamed(String("outColor")));
        ASSERT_TRUE(input(mat, "gloss")->setReal(0.25));
        ASSERT_TRUE(input(mat, "label")->setString(String("red")));
    }

    ifc::INode* create(char const* type, char const* name)
    {
        return source->createNode(String(type), String(name), String());
    }

    // Points of the model, as a buffer of floats.
    void setPoints(std::vector<float> const& points)
    {
        tq::BufRefT<float> ref;
        ref.ptr = const_cast<float*>(points.data());
        ref.count = points.size();
        ASSERT_TRUE(input(model, "points")->setBuffer(ref));
    }

    static impl::AttrBuffer const& bufferOf(ifc::INode* node)
    {
        return static_cast<impl::Input*>(input(node, "points"))->m_value.payload.buffer;
    }

    tq::RefersTo<CloneSource> ref{new CloneSource()};
    CloneSource* source = ref.get();
    ifc::INode* mat = nullptr;
    ifc::INode* texA = nullptr;
    ifc::INode* texB = nullptr;
    ifc::INode* model = nullptr;
};

} // namespace

TEST(SceneCloneEmpty, KeepsTheFileInformationAndStartsAfresh)
{
    tq::RefersTo<CloneSource> ref(new CloneSource());
    CloneSource* source = ref.get();
    source->setLocation(String("/scenes/a.qsa"));
    source->setFileVersion(20191122);
    source->setFileTime(String("01-02-2025 10:11:12"));
    source->pushFileComment(String("first"));
    source->pushFileComment(String("second"));
    source->enableUndo();
    Watch watch(source);

    CopyRef copy = cloneOf(source);
    EXPECT_EQ(copy->nodeCount(), 0u);
    EXPECT_EQ(copy->defCount(), 0u);
    EXPECT_EQ(str(copy->location(false)), "/scenes/a.qsa");
    EXPECT_EQ(copy->fileVersion(), 20191122u);
    EXPECT_EQ(str(copy->fileTime()), "01-02-2025 10:11:12");
    EXPECT_EQ(ids(copy->fileComments()), (Ids{"first", "second"}));
    EXPECT_NE(copy->id(), source->id());

    // The comments are a list of the copy's own; undo, observers and the
    // cached dirty state are not carried over.
    copy->pushFileComment(String("third"));
    EXPECT_EQ(source->fileComments().size(), 2u);
    EXPECT_FALSE(copy->undoEnabled());
    EXPECT_FALSE(copy->isDirtyStateCached());
    EXPECT_FALSE(copy->unsubscribe(&watch.observer)); // never subscribed there
}

TEST_F(SceneClone, NodesComeInDependencyOrderRewiredToTheCopy)
{
    LogCapture log;
    CopyRef copy = cloneOf(source);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();

    Ids const order = ids(copy->nodeNamesByType(String()));
    ASSERT_EQ(order.size(), 4u);
    auto at = [&](char const* id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at("texA"), at("matA"));
    EXPECT_LT(at("texB"), at("matA"));
    EXPECT_LT(at("matA"), at("model1"));

    ifc::INode* cMat = copy->findNode(String("matA"));
    ifc::INode* cTexA = copy->findNode(String("texA"));
    ifc::INode* cTexB = copy->findNode(String("texB"));
    ifc::INode* cModel = copy->findNode(String("model1"));
    for (ifc::INode* node : {cMat, cTexA, cTexB, cModel}) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->scene(false), copy.get());
        EXPECT_EQ(source->findNode(node->id())->scene(false), source);
        EXPECT_NE(source->findNode(node->id()), node);
    }

    // The connection and the references lead to the copy's nodes; the
    // source's output still feeds only the source's input.
    ifc::IOutput* fed = input(cMat, "color")->output();
    ASSERT_NE(fed, nullptr);
    EXPECT_EQ(fed, cTexA->outputNamed(String("outColor")));
    EXPECT_EQ(texA->outputNamed(String("outColor"))->inputCount(), 1u);
    EXPECT_EQ(referenced(cMat, "bump"), cTexB);
    EXPECT_EQ(referenced(cModel, "material"), cMat);
    EXPECT_EQ(realOf(cMat, "gloss"), 0.25);

    // Definitions are the copy's own prototypes of the same types.
    EXPECT_EQ(ids(copy->nodeTypes()), ids(source->nodeTypes()));
    ifc::INode* proto = copy->findDefType(String("shader"));
    ASSERT_NE(proto, nullptr);
    EXPECT_NE(proto, source->findDefType(String("shader")));
    EXPECT_EQ(proto->scene(false), copy.get());
    EXPECT_TRUE(proto->isTypeOf(String("material")));
}

TEST_F(SceneClone, EditingOneSideLeavesTheOtherAlone)
{
    CopyRef copy = cloneOf(source);
    ifc::INode* cMat = copy->findNode(String("matA"));
    ASSERT_NE(cMat, nullptr);

    input(cMat, "gloss")->setReal(0.75);
    input(mat, "label")->setString(String("blue"));
    input(cMat, "color")->disconnect();
    EXPECT_EQ(realOf(mat, "gloss"), 0.25);
    EXPECT_EQ(realOf(cMat, "gloss"), 0.75);
    String label;
    input(cMat, "label")->getString(label, false, nullptr);
    EXPECT_EQ(str(label), "red");
    EXPECT_TRUE(input(mat, "color")->connected());

    // Metadata: the copy's node shares it with the copy's prototype, not with
    // the source; an enum list changed on one side stays there.
    ifc::IAttrInfo* info = input(cMat, "label")->info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, copy->findDefType(String("shader"))->inputNamed(String("label"))->info());
    EXPECT_NE(info, input(mat, "label")->info());
    info->addEnumItemString(String("red"), String(), String(), String());
    EXPECT_EQ(input(mat, "label")->info()->enumItemCount(), 0u);

    // Base lists are the copy's own.
    cMat->bases().push_back(String("layer"));
    EXPECT_FALSE(mat->isTypeOf(String("layer")));
    EXPECT_TRUE(cMat->isTypeOf(String("layer")));

    // New names continue the source's numbering on each side separately.
    EXPECT_EQ(str(copy->createNode(String("tex"), String("texA"), String())->id()), "texA0");
    EXPECT_EQ(str(create("tex", "texA")->id()), "texA0");
    EXPECT_EQ(copy->nodeCount(), 5u);
    EXPECT_EQ(source->nodeCount(), 5u);

    // The copy outlives its source.
    ref = tq::RefersTo<CloneSource>();
    EXPECT_EQ(realOf(cMat, "gloss"), 0.75);
    EXPECT_EQ(referenced(copy->findNode(String("model1")), "material"), cMat);
    EXPECT_EQ(referenced(cMat, "bump"), copy->findNode(String("texB")));
}

TEST_F(SceneClone, BuffersAreCopiedUnlessOwnershipIsTaken)
{
    std::vector<float> const points{1, 2, 3, 4, 5, 6};
    setPoints(points);
    {
        CopyRef copy = cloneOf(source);
        impl::AttrBuffer const& theirs = bufferOf(copy->findNode(String("model1")));
        impl::AttrBuffer const& ours = bufferOf(model);
        ASSERT_NE(theirs.data, nullptr);
        EXPECT_NE(theirs.data, ours.data);
        EXPECT_EQ(theirs.count, 6u);
        EXPECT_EQ(ours.count, 6u);
        EXPECT_EQ(std::memcmp(theirs.data, ours.data, sizeof(float) * 6), 0);
    }

    // A disabled flag changes nothing; an enabled one moves the block.
    ifc::INode* flag = create("flag", "__take_ownership__");
    ASSERT_EQ(str(flag->id()), "__take_ownership__");
    {
        CopyRef copy = cloneOf(source);
        EXPECT_NE(bufferOf(copy->findNode(String("model1"))).data, bufferOf(model).data);
    }
    input(flag, "enabled")->setBool(true);
    void const* block = bufferOf(model).data;
    CopyRef copy = cloneOf(source);
    impl::AttrBuffer const& theirs = bufferOf(copy->findNode(String("model1")));
    EXPECT_EQ(theirs.data, block);
    EXPECT_EQ(theirs.count, 6u);
    EXPECT_EQ(std::memcmp(theirs.data, points.data(), sizeof(float) * 6), 0);
    EXPECT_EQ(bufferOf(model).data, nullptr);
    EXPECT_EQ(bufferOf(model).count, 0u);
}

TEST_F(SceneClone, RemovedNodesAreCopiedIntoTheCopysStore)
{
    ifc::INode* gone = create("tex", "texGone");
    source->keepRemoved(gone);
    source->keepRemoved(create("tex", "texGone")); // the same name removed twice

    CopyRef copy = cloneOf(source);
    std::vector<ifc::INode*> kept;
    copy->foreachRemoved([&](ifc::INode* node) { kept.push_back(node); });
    ASSERT_EQ(kept.size(), 2u);
    for (ifc::INode* node : kept) {
        EXPECT_EQ(str(node->id()), "texGone");
        EXPECT_EQ(node->scene(false), copy.get());
    }
    impl::NodeList const ours = source->removed("texGone");
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0], gone);
    EXPECT_FALSE(ours.contains(kept[0]));
    EXPECT_FALSE(ours.contains(kept[1]));
    EXPECT_EQ(copy->findNode(String("texGone")), nullptr); // not live in the copy either
    EXPECT_EQ(copy->nodeCount(), 4u);
}

// The node model refuses cycles, but a damaged file can hold one: the copy
// is still made, in creation order, and what cannot be found yet is
// reported and left unset.
TEST_F(SceneClone, ADependencyCycleIsReportedAndTheCopyStillMade)
{
    auto* back = static_cast<impl::Input*>(input(texB, "name"));
    back->m_value = impl::AttrData::of(AttrType::Node);
    mat->incRef();
    back->m_value.payload.node = mat; // texB -> matA -> texB, past the cycle check

    LogCapture log;
    CopyRef copy = cloneOf(source);
    EXPECT_TRUE(log.has(LogType::Error, "Dependency cycle detected, failure to link nodes may occur."))
        << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "Failed to find node 'texA' in cloned scene.")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "Failed to find node 'texB' in cloned scene.")) << log.dump();
    EXPECT_EQ(ids(copy->nodeNamesByType(String())), (Ids{"matA", "texA", "texB", "model1"}));
    ifc::INode* cMat = copy->findNode(String("matA"));
    EXPECT_FALSE(input(cMat, "color")->connected());
    EXPECT_EQ(referenced(cMat, "bump"), nullptr); // never the source's node
    EXPECT_EQ(referenced(copy->findNode(String("texB")), "name"), cMat);

    back->m_value.payload.node = nullptr; // the cycle of references would keep both alive
    mat->decRef();
}

TEST(SceneCloneLibraries, CoreDefinitionsAndTheirLibraryCarryOver)
{
    tq::RefersTo<impl::Scene> ref(new impl::Scene());
    impl::Scene* source = ref.get();
    ASSERT_TRUE(source->loadDefs(String("load-core-nodes-only")));
    ifc::INode* world = source->world(true);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(source->settings(true), nullptr);

    CopyRef copy = cloneOf(source);
    EXPECT_EQ(copy->defCount(), source->defCount());
    EXPECT_EQ(ids(copy->libIDs()), ids(source->libIDs()));
    for (String const& id : source->libIDs())
        EXPECT_EQ(copy->libInfo(id), source->libInfo(id)); // shared, not loaded again
    ifc::INode* copyWorld = copy->world(false);
    ASSERT_NE(copyWorld, nullptr);
    EXPECT_NE(copyWorld, world);
    EXPECT_EQ(str(copyWorld->id()), "world");
    EXPECT_EQ(copyWorld->libInfo(), world->libInfo());
    EXPECT_EQ(copy->nodeCount(), source->nodeCount());
}

// The editor changes the source only while holding its definitions and nodes
// locks, as any thread editing a scene that is being copied must; each
// change adds an item, chains it to the previous one and raises a counter,
// so a copy made in the middle of an edit would show a counter that
// disagrees with its items.
TEST(SceneCloneThreads, CloneWhileAnotherThreadEditsTheSource)
{
    tq::RefersTo<RoleScene> ref(new RoleScene());
    RoleScene* source = ref.get();
    source->define("item", {}, {{"value", AttrType::Int}, {"prev", AttrType::Node}});
    source->define("counter", {}, {{"count", AttrType::Int}});
    ifc::INode* counter = source->createNode(String("counter"), String("counter"), String());
    constexpr int kEdits = 300;

    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<int> copiesMade{0};
    std::thread editor([&] {
        while (!started.load())
            std::this_thread::yield(); // the first copy is on its way
        ifc::INode* previous = nullptr;
        for (int i = 0; i < kEdits; ++i) {
            {
                impl::ScenePairLock lock(source, nullptr);
                ifc::INode* item = source->createNode(String("item"), String("item"), String());
                input(item, "value")->setInt(i);
                if (previous)
                    input(item, "prev")->setNode(previous);
                input(counter, "count")->setInt(i + 1);
                previous = item;
            }
            // Now and then the editor waits for a copy to finish, so that
            // copies are certain to fall between edits, not only before or
            // after them all.
            if (i % 50 == 25) {
                int const seen = copiesMade.load();
                while (copiesMade.load() == seen)
                    std::this_thread::yield();
            }
        }
        done = true;
    });

    // Checks never stop the loop early: the editor must be joined.
    int partial = 0; // copies that fell between the first and the last edit
    while (!done.load()) {
        started = true;
        CopyRef copy = cloneOf(source);
        long long count = -1;
        ifc::INode* copyCounter = copy->findNode(String("counter"));
        EXPECT_TRUE(copyCounter && input(copyCounter, "count")->getInt(count, false, nullptr));
        StringVector const items = copy->nodeNamesByType(String("item"));
        EXPECT_EQ(static_cast<long long>(items.size()), count);
        std::set<long long> values;
        for (String const& id : items) {
            ifc::INode* item = copy->findNode(id);
            long long value = -1;
            input(item, "value")->getInt(value, false, nullptr);
            values.insert(value);
            ifc::INode* prev = referenced(item, "prev");
            EXPECT_TRUE(value == 0 || (prev && prev->scene(false) == copy.get())) << str(id);
        }
        EXPECT_EQ(static_cast<long long>(values.size()), count);
        if (count > 0 && count < kEdits)
            ++partial;
        copiesMade.fetch_add(1);
    }
    editor.join();
    EXPECT_GT(partial, 0);
    EXPECT_EQ(source->nodeCount(), static_cast<unsigned long long>(kEdits + 1));
}
