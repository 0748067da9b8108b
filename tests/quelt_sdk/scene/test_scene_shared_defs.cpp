// Definitions several scenes hold without a copy: every scene that loads the
// core library holds the definitions the process read once. Such a scene
// must behave as if it had read them itself (the same definitions in the
// same order, metadata and base lists shared among its prototypes and nodes
// as a reading gives them), and whatever it changes of its definitions must
// stay in it: other scenes, scenes made later and copies keep theirs.

#include "tests/quelt_sdk/input_test_support.h"

#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace input_test;

namespace {

using SceneRef = tq::RefersTo<impl::Scene>;

SceneRef coreScene()
{
    SceneRef scene(new impl::Scene());
    EXPECT_TRUE(scene.get()->loadDefs(String("load-core-nodes-only")));
    return scene;
}

// A scene that reads the core document itself, as the one holding the
// shared definitions does: what sharing must be indistinguishable from.
SceneRef readingScene()
{
    SceneRef scene(new impl::Scene(impl::Scene::DefinitionSource{}));
    EXPECT_TRUE(scene.get()->loadDefs(String("load-core-nodes-only")));
    return scene;
}

// Which attributes share one metadata object: for every object, the sorted
// places ("type.input.child", "type>output") that hold it.
using Groups = std::set<std::vector<std::string>>;

void collect(ifc::IInput* input, std::string const& place, std::map<ifc::IAttrInfo const*, std::vector<std::string>>& by)
{
    if (!input)
        return;
    std::string const here = place + "." + str(input->name());
    if (ifc::IAttrInfo* info = input->info())
        by[info].push_back(here);
    for (unsigned long long i = 0; i < input->inputCount(); ++i)
        collect(input->inputAt(i), here, by);
}

Groups metadataGroups(impl::Scene* scene, std::vector<ifc::INode*> const& extra = {})
{
    std::map<ifc::IAttrInfo const*, std::vector<std::string>> by;
    std::vector<ifc::INode*> nodes = extra;
    for (unsigned long long i = 0; i < scene->defCount(); ++i)
        nodes.push_back(scene->findDefAt(i));
    for (ifc::INode* node : nodes) {
        std::string const owner = str(node->id());
        for (unsigned long long i = 0; i < node->inputCount(); ++i)
            collect(node->inputAt(i), owner, by);
        for (unsigned long long i = 0; i < node->outputCount(); ++i) {
            if (ifc::IAttrInfo* info = node->outputAt(i)->info())
                by[info].push_back(owner + ">" + str(node->outputAt(i)->name()));
        }
    }
    Groups groups;
    for (auto& entry : by) {
        std::sort(entry.second.begin(), entry.second.end());
        groups.insert(entry.second);
    }
    return groups;
}

std::vector<std::string> texts(StringVector const& list)
{
    std::vector<std::string> out;
    for (String const& text : list)
        out.push_back(str(text));
    return out;
}

ifc::IAttrInfo* infoOf(ifc::INode* node, char const* input)
{
    ifc::IInput* in = node ? node->inputNamed(String(input)) : nullptr;
    return in ? in->info() : nullptr;
}

std::string labelOf(ifc::INode* node, char const* input)
{
    ifc::IAttrInfo* info = infoOf(node, input);
    return info ? str(info->label(String("en"))) : "<none>";
}

} // namespace

TEST(SharedDefinitions, ASharingSceneHoldsWhatItsOwnReadingWouldGive)
{
    SceneRef const shared = coreScene();
    SceneRef const reading = readingScene();
    impl::Scene* a = shared.get();
    impl::Scene* r = reading.get();
    ASSERT_GT(r->defCount(), 0u);
    ASSERT_EQ(a->defCount(), r->defCount());

    // Nodes made before any prototype was handed out, and after.
    std::vector<ifc::INode*> early{a->createNode(String("xform"), String("x1"), String()),
                                   a->createNode(String("camera"), String("cam1"), String())};
    std::vector<ifc::INode*> earlyRead{r->createNode(String("xform"), String("x1"), String()),
                                       r->createNode(String("camera"), String("cam1"), String())};

    for (unsigned long long i = 0; i < r->defCount(); ++i) {
        ifc::INode* mine = a->findDefAt(i);
        ifc::INode* theirs = r->findDefAt(i);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(str(mine->type()), str(theirs->type())) << i;
        EXPECT_EQ(mine->scene(false), a);
        EXPECT_EQ(texts(mine->bases()), texts(theirs->bases())) << str(theirs->type());
        EXPECT_EQ(mine->inputCount(), theirs->inputCount()) << str(theirs->type());
        EXPECT_EQ(str(mine->svgIcon(true)), str(theirs->svgIcon(true))) << str(theirs->type());
        EXPECT_EQ(a->findDefType(theirs->type()), mine);
    }
    EXPECT_EQ(a->findDefAt(r->defCount()), nullptr);
    EXPECT_EQ(texts(a->nodeTypes()), texts(r->nodeTypes()));
    EXPECT_EQ(metadataGroups(a, early), metadataGroups(r, earlyRead));

    std::vector<ifc::INode*> late{a->createNode(String("xform"), String("x2"), String())};
    std::vector<ifc::INode*> lateRead{r->createNode(String("xform"), String("x2"), String())};
    EXPECT_EQ(metadataGroups(a, late), metadataGroups(r, lateRead));
    EXPECT_EQ(infoOf(late[0], "visibility"), infoOf(a->findDefType(String("xform")), "visibility"));
    EXPECT_EQ(infoOf(early[0], "visibility"), infoOf(late[0], "visibility"));
}

// Each edit is made through the first scene, on a node made while the
// definitions were shared or on a prototype; it shows in that scene's
// prototype and nodes, and nowhere else.
TEST(SharedDefinitions, AnEditStaysInTheSceneThatMadeIt)
{
    struct Edit {
        char const* what;
        std::function<void(impl::Scene*, ifc::INode* node)> make;
        std::function<std::string(ifc::INode* node)> seen;
    };
    Edit const edits[] = {
        {"metadata label through a node",
         [](impl::Scene*, ifc::INode* node) { infoOf(node, "visibility")->setLabel(String("Shown"), String("en")); },
         [](ifc::INode* node) { return labelOf(node, "visibility"); }},
        {"enum item through the prototype",
         [](impl::Scene* s, ifc::INode*) {
             infoOf(s->findDefType(String("xform")), "visibility")
                 ->addEnumItemString(String("ghost"), String(), String(), String());
         },
         [](ifc::INode* node) { return std::to_string(infoOf(node, "visibility")->enumItemCount()); }},
        {"base type through a node",
         [](impl::Scene*, ifc::INode* node) { node->bases().push_back(String("marker")); },
         [](ifc::INode* node) { return std::string(node->isTypeOf(String("marker")) ? "marker" : "-"); }},
        {"type label of the prototype",
         [](impl::Scene* s, ifc::INode*) {
             dynamic_cast<impl::Node*>(s->findDefType(String("xform")))->m_labels.set(String("en"), String("Group"));
         },
         [](ifc::INode* node) { return str(node->scene(false)->findDefType(String("xform"))->label(String("en"))); }},
    };
    for (Edit const& edit : edits) {
        SCOPED_TRACE(edit.what);
        SceneRef const first = coreScene();
        SceneRef const second = coreScene();
        impl::Scene* a = first.get();
        impl::Scene* b = second.get();
        ifc::INode* made = a->createNode(String("xform"), String("x"), String());
        ifc::INode* other = b->createNode(String("xform"), String("x"), String());
        std::string const before = edit.seen(made);
        SceneRef const copyBefore(static_cast<impl::Scene*>(a->clone()));

        edit.make(a, made);
        std::string const after = edit.seen(made);
        SceneRef const later = coreScene();
        SceneRef const copyAfter(static_cast<impl::Scene*>(a->clone()));
        ifc::INode* sibling = a->createNode(String("xform"), String("y"), String());

        EXPECT_EQ(edit.seen(sibling), after);
        EXPECT_EQ(edit.seen(a->findDefType(String("xform"))), after);
        EXPECT_EQ(edit.seen(copyAfter.get()->findNode(String("x"))), after);
        EXPECT_EQ(edit.seen(copyAfter.get()->createNode(String("xform"), String("z"), String())), after);
        for (impl::Scene* untouched : {b, later.get(), copyBefore.get()}) {
            ifc::INode* fresh = untouched->createNode(String("xform"), String("w"), String());
            EXPECT_EQ(edit.seen(fresh), before);
            EXPECT_EQ(edit.seen(untouched->findDefType(String("xform"))), before);
        }
        EXPECT_EQ(edit.seen(other), before);
    }
}

TEST(SharedDefinitions, ACopySharesWhatItsSourceShares)
{
    SceneRef const source = coreScene();
    impl::Scene* a = source.get();
    ifc::INode* node = a->createNode(String("xform"), String("x"), String());
    long long const nodesBefore = impl_nodeInstanceCount();
    SceneRef const copy(static_cast<impl::Scene*>(a->clone()));
    // One node copied, no prototype.
    EXPECT_EQ(impl_nodeInstanceCount(), nodesBefore + 1);
    impl::Scene* c = copy.get();
    EXPECT_EQ(c->defCount(), a->defCount());

    ifc::INode* copied = c->findNode(String("x"));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(infoOf(copied, "visibility"), infoOf(node, "visibility"));
    // A node the copy makes later shares the copied node's metadata.
    ifc::INode* made = c->createNode(String("xform"), String("y"), String());
    EXPECT_EQ(infoOf(made, "visibility"), infoOf(copied, "visibility"));
    EXPECT_EQ(infoOf(c->findDefType(String("xform")), "visibility"), infoOf(copied, "visibility"));
    EXPECT_EQ(a->libInfo(String("quelt_nodes.qnd")), c->libInfo(String("quelt_nodes.qnd")));
}

TEST(SharedDefinitions, TypesDefinedBesideSharedOnesComeAfterThem)
{
    SceneRef const scene = coreScene();
    impl::Scene* a = scene.get();
    unsigned long long const core = a->defCount();
    LogCapture log;
    EXPECT_EQ(a->defineNode(String("Camera")), nullptr); // a shared type, by letter case
    EXPECT_EQ(log.count(tq::LogType::Error, "Cannot redefine existing node type 'Camera'."), 1u) << log.dump();
    ifc::INode* mine = a->defineNode(String("myType"));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(a->defCount(), core + 1);
    EXPECT_TRUE(a->definesType(String("myType")));
    EXPECT_TRUE(a->definesType(String("camera")));
    EXPECT_FALSE(a->definesType(String("Camera")));
    // Handing out a type of the scene's own leaves the shared ones shared.
    long long const nodes = impl_nodeInstanceCount();
    EXPECT_EQ(a->findDefType(String("myType")), mine);
    EXPECT_EQ(a->findDefAt(core), mine);
    EXPECT_EQ(impl_nodeInstanceCount(), nodes);
    EXPECT_EQ(str(a->findDefAt(0)->type()), str(readingScene().get()->findDefAt(0)->type()));
    EXPECT_EQ(a->findDefAt(core), mine);

    // Cleared, the scene loads them again and shares them again.
    EXPECT_EQ(a->clearDefs(), core + 1);
    EXPECT_EQ(a->defCount(), 0u);
    EXPECT_FALSE(a->definesType(String("camera")));
    ASSERT_TRUE(a->loadDefs(String("load-core-nodes-only")));
    EXPECT_EQ(a->defCount(), core);
    EXPECT_FALSE(a->definesType(String("myType")));
}
