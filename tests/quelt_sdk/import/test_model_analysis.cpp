// The two walks before any node is made: which meshes need triangulating and
// which mesh references the phases can use, with the exact warning of each
// refusal and the counts the progress reports rest on.

#include "import_test_support.h"

namespace {

using import_test::ImportTest;
using import_test::makeMesh;
using import_test::makeNode;
using import_test::makeScene;
using tq::LogType;
using tq::quelt_sdk::Importer;

class ModelAnalysis : public ImportTest {
protected:
    // Runs the analysis of the scene and returns the warnings it gave.
    std::vector<std::string> analyze(aiScene const& model)
    {
        tq_test::LogCapture log;
        analyzed = importer(folder / "model.obj");
        analyzed->assimpScene = &model;
        analyzed->analyzeModel(model.mRootNode);
        std::vector<std::string> warnings;
        for (auto const& [type, text] : log.entries())
            if (type == LogType::Warning)
                warnings.push_back(text);
        return warnings;
    }
    bool skipped(aiMesh const* mesh) const { return analyzed->skippedMeshes.findNode(mesh) != nullptr; }

    std::unique_ptr<Importer> analyzed;
};

// One mesh per verdict, each under a node of its own.
TEST_F(ModelAnalysis, EachUnusableMeshIsNamedAndMarked)
{
    struct Case {
        aiMesh* mesh;
        char const* warning; // empty: the mesh passes
    };
    Case const cases[] = {
        {makeMesh("points", {1, 1}, true, aiPrimitiveType_POINT),
         "Mesh 'points' is something other than a mesh, skipping it."},
        {makeMesh("empty", {}), "Mesh 'empty' has no faces, skipping it."},
        {makeMesh("my mesh.001", {3}, false), "Mesh 'my_mesh_001' has no normals, skipping it."},
        {makeMesh("1box", {3, 5}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON),
         "Mesh '_1box' contains non-tri/quad ngons, skipping it."},
        {makeMesh("", {3, 0}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON),
         "Mesh 'aiMesh' contains non-tri/quad ngons, skipping it."},
        // Points and lines beside faces: the faces still render.
        {makeMesh("group", {4, 2, 1, 3}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE), ""},
        {makeMesh("strokes", {2, 1}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE),
         "Mesh 'strokes' has only points and lines, skipping it."},
        {makeMesh("fine", {3, 4}), ""},
        {nullptr, "Mesh is null., skipping it."},
    };
    // A mesh with faces but no vertex array.
    aiMesh* const hollow = makeMesh("hollow", {3});
    delete[] hollow->mVertices;
    hollow->mVertices = nullptr;

    std::vector<aiMesh*> meshes;
    std::vector<aiNode*> nodes;
    for (Case const& c : cases) {
        nodes.push_back(makeNode("n", {static_cast<unsigned int>(meshes.size())}));
        meshes.push_back(c.mesh);
    }
    nodes.push_back(makeNode("h", {static_cast<unsigned int>(meshes.size())}));
    meshes.push_back(hollow);
    auto const model = makeScene(meshes, makeNode("root", {}, nodes));

    std::vector<std::string> const warnings = analyze(*model);
    std::vector<std::string> expected;
    for (Case const& c : cases)
        if (*c.warning)
            expected.push_back(c.warning);
    expected.push_back("Mesh 'hollow' has no vertices, skipping it.");
    EXPECT_EQ(warnings, expected);
    for (Case const& c : cases)
        EXPECT_EQ(skipped(c.mesh), *c.warning != '\0') << c.warning;
    EXPECT_TRUE(skipped(hollow));
    EXPECT_EQ(analyzed->meshRefCount, 2);
    EXPECT_EQ(analyzed->nodeCount, static_cast<int>(nodes.size()) + 1);
}

// A mesh three nodes use counts three times; failing, it warns at each
// reference (the log drops a message equal to the one before it) and keeps
// one entry. A leaf without meshes is not counted, a node with
// children but no meshes is, and an index past the table is skipped.
TEST_F(ModelAnalysis, CountsReferencesAndSkipsIndicesPastTheTable)
{
    aiMesh* const shared = makeMesh("shared", {3});
    aiMesh* const bare = makeMesh("bare", {3}, false);
    auto const model = makeScene(
        {shared, bare}, makeNode("root", {}, {makeNode("a", {0, 1}), makeNode("b", {0, 1}),
                                             makeNode("group", {}, {makeNode("c", {0, 1, 7}), makeNode("leaf")})}));

    std::vector<std::string> const warnings = analyze(*model);
    EXPECT_EQ(analyzed->meshRefCount, 3);
    EXPECT_EQ(analyzed->nodeCount, 5); // root, a, b, group, c
    std::vector<std::string> const expected = {"Mesh 'bare' has no normals, skipping it.",
                                               "Node 'c' names mesh 7 of 2, skipping it."};
    EXPECT_EQ(warnings, expected);
    EXPECT_TRUE(skipped(bare));
    EXPECT_FALSE(skipped(shared));
    EXPECT_EQ(analyzed->skippedMeshes.findNode(bare)->value, 1);
}

TEST_F(ModelAnalysis, NgonsAreFoundInUsableMeshesAnywhereInTheTree)
{
    struct Case {
        char const* what;
        aiMesh* mesh;
        bool ngons;
    };
    Case const cases[] = {
        {"triangles and quads", makeMesh("tq", {3, 4, 3}), false},
        {"a pentagon", makeMesh("p", {3, 5}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON), true},
        {"a line and a point among triangles",
         makeMesh("l", {3, 2, 1}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE | aiPrimitiveType_POINT),
         false},
        {"a line beside a pentagon",
         makeMesh("lp", {2, 5}, true, aiPrimitiveType_LINE | aiPrimitiveType_POLYGON), true},
        {"a face of no corner", makeMesh("z", {3, 0}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON),
         true},
        {"points only", makeMesh("pt", {1, 5}, true, aiPrimitiveType_POINT), false},
        {"no normals still counts", makeMesh("nn", {6}, false, aiPrimitiveType_POLYGON), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Deep in the tree, behind an index past the table.
        auto const model =
            makeScene({c.mesh}, makeNode("root", {}, {makeNode("x"), makeNode("y", {}, {makeNode("z", {3, 0})})}));
        EXPECT_EQ(Importer::nodeHasNgons(model.get(), model->mRootNode), c.ngons);
    }
    EXPECT_FALSE(Importer::nodeHasNgons(nullptr, nullptr));
}

// Assimp's triangulation aborts the process on a mesh marked as holding
// polygons that has no face of four or more corners (a damaged file's face of
// no corner marks it so): every mesh of the scene counts, used or not.
TEST_F(ModelAnalysis, TriangulationIsLeftOutWhereAssimpWouldAbort)
{
    constexpr unsigned int triangleAndPolygon = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
    struct Case {
        char const* what;
        std::vector<aiMesh*> meshes;
        bool safe;
    };
    Case const cases[] = {
        {"a pentagon", {makeMesh("p", {3, 5}, true, triangleAndPolygon)}, true},
        {"a face of no corner", {makeMesh("z", {3, 0}, true, triangleAndPolygon)}, false},
        {"a face of no corner beside a quad", {makeMesh("zq", {0, 4}, true, triangleAndPolygon)}, true},
        {"a face of no corner in an unused mesh",
         {makeMesh("p", {3, 5}, true, triangleAndPolygon), makeMesh("z", {0}, true, aiPrimitiveType_POLYGON)},
         false},
        {"no types recorded, a line", {makeMesh("l", {3, 2}, true, 0)}, false},
        {"no types recorded, triangles", {makeMesh("t", {3, 3}, true, 0)}, true},
        {"lines and triangles", {makeMesh("lt", {3, 2}, true, aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE)},
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const model = makeScene(c.meshes, makeNode("root", {0}));
        EXPECT_EQ(Importer::triangulationIsSafe(model.get()), c.safe);
    }
    EXPECT_TRUE(Importer::triangulationIsSafe(nullptr));
}

// A chain deeper than any thread's stack would hold frames for.
TEST_F(ModelAnalysis, DeepTreesWalkWithoutRecursion)
{
    constexpr int depth = 100000;
    aiNode* const top = makeNode("top");
    aiNode* at = top;
    for (int i = 0; i < depth; ++i) {
        aiNode* child = makeNode("link", {0});
        at->addChildren(1, &child);
        at = child;
    }
    aiMesh* const pentagon = makeMesh("p", {5}, true, aiPrimitiveType_POLYGON);
    auto model = makeScene({pentagon}, top);

    EXPECT_TRUE(Importer::nodeHasNgons(model.get(), top));
    std::vector<std::string> const warnings = analyze(*model);
    EXPECT_EQ(analyzed->nodeCount, depth + 1); // every link has a mesh, the top a child
    EXPECT_EQ(warnings.size(), 1u) << "the log drops a repeated message";

    // Assimp's own destructor recurses; the chain is taken apart first.
    std::vector<aiNode*> links;
    for (aiNode* n = top; n; n = n->mNumChildren ? n->mChildren[0] : nullptr)
        links.push_back(n);
    for (aiNode* n : links) {
        delete[] n->mChildren;
        n->mChildren = nullptr;
        n->mNumChildren = 0;
    }
    for (std::size_t i = 1; i < links.size(); ++i)
        delete links[i];
}

} // namespace
