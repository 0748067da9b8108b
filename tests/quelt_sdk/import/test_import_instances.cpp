// The instance phase over Assimp scenes built in memory: the xform tree with
// transposed local matrices, one mesh slot direct and several through slot
// xforms named after their node's xform, gaps kept, shared mesh nodes, nodes
// with nothing left out, the progress of every tenth node, and the objects a
// .blend scene does not render hidden.

#include "import_test_support.h"

#include "quelt_sdk/handles/quelt_scene_path.h"

#include <map>
#include <optional>

namespace {

using import_test::ImportTest;
using import_test::Progress;
using import_test::makeMesh;
using import_test::makeNode;
using import_test::makeScene;
using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::Importer;
using tq::quelt_sdk::Node;

std::string text(String const& s)
{
    return s.buf();
}

std::vector<std::string> idsOf(std::vector<Node> const& nodes)
{
    std::vector<std::string> ids;
    for (Node const& node : nodes)
        ids.push_back(node.id().buf());
    return ids;
}

class InstanceImport : public ImportTest {
protected:
    // Analysis, meshes and instances below a fresh "model" xform.
    void run(aiScene const& model, tq::quelt_sdk::SceneProgress* observer = nullptr,
             std::optional<tq::quelt_sdk::BlendSceneCamera> blendScene = std::nullopt)
    {
        phase = importer(folder / (blendScene ? "model.blend" : "model.obj"));
        phase->blendSceneRead = std::move(blendScene);
        phase->assimpScene = &model;
        phase->modelNode = scene.createNode(String("xform"), String("model"), String("model"));
        phase->analyzeModel(model.mRootNode);
        phase->importMeshes(model.mRootNode);
        phase->progress = observer;
        int count = 0;
        phase->importInstances(model.mRootNode, phase->modelNode, count);
        visited = count;
    }
    Node meshNode(aiMesh const* mesh) const { return phase->meshNodes.at(mesh); }
    // The node's own "children", in order.
    static std::vector<Node> below(Node node)
    {
        std::vector<Node> out;
        tq::quelt_sdk::Input const list = node[String("children")];
        for (unsigned long long i = 0; i < list.inputCount(); ++i)
            out.push_back(list[i].asNode());
        return out;
    }

    std::unique_ptr<Importer> phase;
    int visited = 0;
};

TEST_F(InstanceImport, TheRootsSlotsHangBelowTheModelXform)
{
    {
        aiMesh* const only = makeMesh("only", {3});
        auto const model = makeScene({only}, makeNode("root", {0}));
        run(*model);
        EXPECT_EQ(idsOf(below(phase->modelNode)), std::vector<std::string>{meshNode(only).id().buf()});
        EXPECT_EQ(phase->modelNode[String("steps")][0ull][String("xform")].asMat4(), Mat4d::identity);
    }
    {
        aiMesh* const a = makeMesh("a", {3});
        aiMesh* const b = makeMesh("b", {3});
        auto const model = makeScene({a, b}, makeNode("root", {0, 1}));
        run(*model);
        std::vector<Node> const slots = below(phase->modelNode);
        ASSERT_EQ(slots.size(), 2u);
        EXPECT_EQ(slots[0].type(), String("xform"));
        EXPECT_EQ(slots[0].displayName(), String("root0"));
        EXPECT_EQ(slots[1].displayName(), String("root1"));
        EXPECT_EQ(idsOf(below(slots[0])), std::vector<std::string>{meshNode(a).id().buf()});
        EXPECT_EQ(idsOf(below(slots[1])), std::vector<std::string>{meshNode(b).id().buf()});
    }
}

TEST_F(InstanceImport, NodesBecomeXformsWithTheirLocalMatrices)
{
    aiMesh* const mesh = makeMesh("m", {3});
    aiNode* const arm = makeNode("arm", {0});
    arm->mTransformation = aiMatrix4x4(1, 0, 0, 2, 0, 1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1);
    aiNode* const hand = makeNode("", {0});
    arm->addChildren(1, const_cast<aiNode**>(&hand));
    auto const model = makeScene({mesh}, makeNode("root", {}, {arm, makeNode("camera")}));
    run(*model);

    std::vector<Node> const top = below(phase->modelNode);
    ASSERT_EQ(top.size(), 1u) << "the camera's empty leaf gets nothing";
    Node const armXform = top[0];
    EXPECT_EQ(armXform.displayName(), String("arm"));
    Mat4d const m = armXform[String("steps")][0ull][String("xform")].asMat4();
    EXPECT_EQ(m[12], 2.0);
    EXPECT_EQ(m[13], 0.5);
    EXPECT_EQ(m[3], 0.0);
    std::vector<Node> const armChildren = below(armXform);
    ASSERT_EQ(armChildren.size(), 2u);
    EXPECT_EQ(armChildren[0].get(), meshNode(mesh).get());
    EXPECT_EQ(armChildren[1].displayName(), String("aiNode"));
    EXPECT_EQ(below(armChildren[1])[0].get(), meshNode(mesh).get()) << "one mesh node, two parents";
    EXPECT_EQ(visited, 3); // root, arm, hand
}

TEST_F(InstanceImport, SlotsKeepTheirNumbersAndRepeatsGetSlotsOfTheirOwn)
{
    aiMesh* const good = makeMesh("good", {3});
    aiMesh* const bare = makeMesh("bare", {3}, false); // no normals: skipped
    auto const model =
        makeScene({good, bare}, makeNode("root", {}, {makeNode("gaps", {0, 1, 0}), makeNode("twice", {0, 0})}));
    run(*model);
    std::vector<Node> const top = below(phase->modelNode);
    ASSERT_EQ(top.size(), 2u);
    std::vector<Node> const gaps = below(top[0]);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(text(gaps[0].id()), text(top[0].id()) + "0");
    EXPECT_EQ(text(gaps[1].id()), text(top[0].id()) + "2");
    std::vector<Node> const twice = below(top[1]);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(text(twice[0].id()), text(top[1].id()) + "0");
    EXPECT_EQ(below(twice[0])[0].get(), meshNode(good).get());
    EXPECT_EQ(idsOf(below(twice[1])), idsOf(below(twice[0])));
}

// Two nodes of one key: the scene tells their xforms apart, and so do their
// slot xforms, each holding its own node's meshes.
TEST_F(InstanceImport, NodesOfOneKeyKeepTheirOwnSlotXforms)
{
    aiMesh* const a = makeMesh("a", {3});
    aiMesh* const b = makeMesh("b", {3});
    aiMesh* const c = makeMesh("c", {3});
    aiMesh* const d = makeMesh("d", {3});
    auto const model =
        makeScene({a, b, c, d}, makeNode("root", {}, {makeNode("twin", {0, 1}), makeNode("twin", {2, 3})}));
    run(*model);
    std::vector<Node> const top = below(phase->modelNode);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_NE(text(top[0].id()), text(top[1].id()));
    std::vector<Node> const first = below(top[0]);
    std::vector<Node> const second = below(top[1]);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(first[0].get(), second[0].get());
    EXPECT_EQ(below(first[0])[0].get(), meshNode(a).get());
    EXPECT_EQ(below(second[0])[0].get(), meshNode(c).get());
}

TEST_F(InstanceImport, EveryTenthNodeIsReported)
{
    aiMesh* const mesh = makeMesh("m", {3});
    std::vector<aiNode*> nodes;
    for (int i = 0; i < 24; ++i)
        nodes.push_back(makeNode(("n" + std::to_string(i)).c_str(), {0}));
    auto const model = makeScene({mesh}, makeNode("root", {}, nodes));
    Progress progress;
    run(*model, &progress);
    EXPECT_EQ(visited, 25);
    ASSERT_EQ(progress.seen.size(), 3u);
    EXPECT_EQ(progress.seen[0].first, "Instance: model of 25");
    EXPECT_EQ(progress.seen[1].first, "Instance: n9 of 25");
    EXPECT_EQ(progress.seen[2].first, "Instance: n19 of 25");
    double const fractions[] = {0.04, 0.44, 0.84};
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(progress.seen[k].second, fractions[k]);
}

// Blender renders an object by its own layers and render switch, whatever its
// parent's: an xform is hidden where its object is not rendered and its
// parent's path is shown, made visible again below a hidden one, and left
// alone where it follows its parent (a node the scene does not list among
// its objects follows it too). A mesh two objects share shows where one of
// them is rendered.
TEST_F(InstanceImport, ObjectsTheBlendSceneDoesNotRenderAreHidden)
{
    aiMesh* const body = makeMesh("body", {3});
    aiMesh* const ring = makeMesh("ring", {3});
    aiMesh* const grip = makeMesh("grip", {3});
    aiMesh* const toe = makeMesh("toe", {3});
    auto const model = makeScene(
        {body, ring, grip, toe},
        makeNode("root", {}, {makeNode("rig", {}, {makeNode("marine", {0}),
                                                    makeNode("controls", {1}, {makeNode("handle", {2}),
                                                                               makeNode("ctrl_toe", {3})})}),
                              makeNode("spare", {0})}));
    tq::quelt_sdk::BlendSceneCamera facts;
    facts.objects = {{"rig", true},      {"marine", true},  {"controls", false},
                     {"ctrl_toe", true}, {"spare", false}, {"Camera", false}};

    struct Expected {
        aiMesh const* mesh;
        std::size_t shownPaths; // of every path to the mesh
    };
    run(*model, nullptr, facts);
    for (Expected const e : {Expected{body, 1}, Expected{ring, 0}, Expected{grip, 0}, Expected{toe, 1}}) {
        SCOPED_TRACE(e.mesh->mName.C_Str());
        EXPECT_EQ(phase->modelNode.pathsTo(meshNode(e.mesh), true).size(), e.shownPaths);
    }
    EXPECT_EQ(phase->modelNode.pathsTo(meshNode(body), false).size(), 2u);
    // Only the xforms that change what their parent's path shows say so; the
    // others inherit, as every xform does by default.
    std::map<std::string, std::string> said;
    for (Node const& xform : scene.nodes(String("xform"), false)) {
        std::string const visibility = text(Node(xform)[String("visibility")].asString());
        if (visibility != "inherit")
            said[text(xform.displayName())] = visibility;
    }
    EXPECT_EQ(said, (std::map<std::string, std::string>{{"controls", "hidden"},
                                                          {"ctrl_toe", "visible"},
                                                          {"spare", "hidden"}}));

    // The same names in another format hide nothing.
    run(*model);
    EXPECT_EQ(phase->modelNode.pathsTo(meshNode(ring), true).size(), 1u);
}

TEST_F(InstanceImport, AnEmptyRootMakesNothing)
{
    auto const model = makeScene({}, makeNode("root"));
    unsigned long long const before = scene.nodeCount();
    Progress progress;
    run(*model, &progress);
    EXPECT_EQ(scene.nodeCount(), before + 1); // the "model" xform of the test
    EXPECT_EQ(visited, 0);
    EXPECT_TRUE(progress.seen.empty());
}

} // namespace
