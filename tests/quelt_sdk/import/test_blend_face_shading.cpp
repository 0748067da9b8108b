// The flat faces of .blend meshes: Assimp's reader gives every corner its
// vertex's smooth normal, and the faces whose smooth switch is off get their
// plane's normal back, matched to the meshes Assimp made per material slot
// and to its Mirror modifier's copies; meshes whose faces a subdivision
// remade are left alone. And real files of Blender 2.48 and 2.52: a flat
// cube beside a smooth one, and a flat cube with a Mirror modifier.

#include "import_test_support.h"

#include "quelt_sdk/import/blend_face_shading.h"
#include "quelt_sdk/import/model_read.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using tq::quelt_sdk::BlendMeshFaces;
using tq::quelt_sdk::flattenSolidFaces;

// The normal Blender keeps at a vertex a smooth face shares with others.
aiVector3D const vertexNormal(0.57735f, 0.57735f, 0.57735f);

// A mesh of its own corners for each face, as Assimp's .blend reader lays
// them out: face f a square (or triangle) in the plane z = f, wound so that
// its plane's normal is +z, every corner carrying vertexNormal.
aiMesh* cornerMesh(char const* name, std::vector<unsigned int> const& corners)
{
    auto* mesh = new aiMesh();
    mesh->mName = aiString(name);
    unsigned int total = 0;
    for (unsigned int c : corners)
        total += c;
    mesh->mNumVertices = total;
    mesh->mVertices = new aiVector3D[total];
    mesh->mNormals = new aiVector3D[total];
    mesh->mNumFaces = static_cast<unsigned int>(corners.size());
    mesh->mFaces = new aiFace[corners.size()];
    float const square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    unsigned int next = 0;
    for (std::size_t f = 0; f < corners.size(); ++f) {
        aiFace& face = mesh->mFaces[f];
        face.mNumIndices = corners[f];
        face.mIndices = new unsigned int[corners[f]];
        for (unsigned int j = 0; j < corners[f]; ++j, ++next) {
            unsigned int const at = corners[f] == 3 && j == 2 ? 3 : j;
            mesh->mVertices[next] = aiVector3D(square[at][0], square[at][1], static_cast<float>(f));
            mesh->mNormals[next] = vertexNormal;
            face.mIndices[j] = next;
        }
    }
    return mesh;
}

bool near(aiVector3D const& a, aiVector3D const& b)
{
    return (a - b).Length() < 1e-5f;
}

// Whether every corner of face f carries n.
bool faceCarries(aiMesh const& mesh, unsigned int f, aiVector3D const& n)
{
    for (unsigned int j = 0; j < mesh.mFaces[f].mNumIndices; ++j)
        if (!near(mesh.mNormals[mesh.mFaces[f].mIndices[j]], n))
            return false;
    return true;
}

// A mesh record of four faces over material slots 2 and 0: Assimp makes the
// slot-0 mesh first (faces 1 and 2), then the slot-2 one (faces 0 and 3).
BlendMeshFaces boxRecord()
{
    BlendMeshFaces record;
    record.name = "Box";
    record.materials = {2, 0, 0, 2};
    record.corners = {4, 4, 3, 4};
    record.smooth = {false, true, false, true};
    return record;
}

TEST(BlendFaceShading, FlatFacesOfEachSlotTakeTheirPlaneNormal)
{
    aiMesh* const slot0 = cornerMesh("Box", {4, 3});
    aiMesh* const slot2 = cornerMesh("Box", {4, 4});
    auto model = import_test::makeScene({slot0, slot2}, import_test::makeNode("root", {0, 1}));
    EXPECT_EQ(flattenSolidFaces(*model, {boxRecord()}), 2u);
    aiVector3D const up(0, 0, 1);
    EXPECT_TRUE(faceCarries(*slot0, 0, vertexNormal)); // record face 1, smooth
    EXPECT_TRUE(faceCarries(*slot0, 1, up));           // record face 2, flat triangle
    EXPECT_TRUE(faceCarries(*slot2, 0, up));           // record face 0, flat
    EXPECT_TRUE(faceCarries(*slot2, 1, vertexNormal)); // record face 3, smooth
}

// Meshes that are not the record's faces one to one keep Assimp's normals.
TEST(BlendFaceShading, MeshesThatDoNotMatchTheirRecordAreLeftAlone)
{
    struct Case {
        char const* what;
        char const* name;
        std::vector<unsigned int> corners;
        bool shareCorners;
    };
    Case const cases[] = {
        {"a face more, as a subdivision makes", "Box", {4, 3, 4}, false},
        {"a face of other corners", "Box", {4, 4}, false},
        {"corners shared between faces", "Box", {4, 3}, true},
        {"no record of its name", "Other", {4, 3}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        aiMesh* const mesh = cornerMesh(c.name, c.corners);
        if (c.shareCorners)
            mesh->mFaces[1].mIndices[0] = 0;
        auto model = import_test::makeScene({mesh}, import_test::makeNode("root", {0}));
        EXPECT_EQ(flattenSolidFaces(*model, {boxRecord()}), 0u);
        for (unsigned int v = 0; v < mesh->mNumVertices; ++v)
            EXPECT_TRUE(near(mesh->mNormals[v], vertexNormal)) << v;
    }
}

// Assimp's Mirror modifier appends a copy of each of the node's meshes, in
// their order, with every face turned over: the copies take the slots again,
// and a flat face its turned plane's normal.
TEST(BlendFaceShading, AMirrorsCopiesTakeTheSlotsAgain)
{
    aiMesh* const slot0 = cornerMesh("Box", {4, 3});
    aiMesh* const slot2 = cornerMesh("Box", {4, 4});
    aiMesh* const copy0 = cornerMesh("Box", {4, 3});
    for (unsigned int f = 0; f < copy0->mNumFaces; ++f)
        std::reverse(copy0->mFaces[f].mIndices, copy0->mFaces[f].mIndices + copy0->mFaces[f].mNumIndices);
    auto model = import_test::makeScene({slot0, slot2, copy0}, import_test::makeNode("root", {0, 1, 2}));
    EXPECT_EQ(flattenSolidFaces(*model, {boxRecord()}), 3u);
    EXPECT_TRUE(faceCarries(*copy0, 0, vertexNormal));
    EXPECT_TRUE(faceCarries(*copy0, 1, aiVector3D(0, 0, -1)));
}

// Real files: Blender 2.48's two cubes, "Cube" shaded flat and "Cube.001"
// smooth, and Blender 2.52's flat cube whose Mirror modifier Assimp copies.
// Read as the import reads them, the flat cubes' corners carry their faces'
// axis normals and the smooth one's still point out through its corners.
TEST(BlendFaceShading, FlatCubesOfRealFilesStayFlat)
{
    struct Case {
        char const* file;
        std::vector<std::string> flat;
        std::vector<std::string> smooth;
    };
    Case const cases[] = {
        {"SmoothVsSolidCube_248.blend", {"Cube"}, {"Cube.001"}},
        // The step that joins a node's meshes of one material names the
        // cube and its copy after both.
        {"MirroredCube_252.blend", {"Cube", "Cube.001.Cube.001"}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        std::string const path = std::string(QUELT_TEST_DATA_DIR) + "/models/" + c.file;
        tq::quelt_sdk::ModelRead const read =
            tq::quelt_sdk::readModel(tq::quelt_sdk::ModelReader::assimpReader(), path);
        ASSERT_TRUE(read.scene) << read.error;
        std::size_t seen = 0;
        for (unsigned int m = 0; m < read.scene->mNumMeshes; ++m) {
            aiMesh const& mesh = *read.scene->mMeshes[m];
            std::string const name = mesh.mName.C_Str();
            SCOPED_TRACE(name);
            bool const flat = std::find(c.flat.begin(), c.flat.end(), name) != c.flat.end();
            ASSERT_TRUE(flat || std::find(c.smooth.begin(), c.smooth.end(), name) != c.smooth.end());
            ASSERT_TRUE(mesh.mNormals);
            ASSERT_GT(mesh.mNumVertices, 0u);
            ++seen;
            for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
                aiVector3D const& n = mesh.mNormals[v];
                float const largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
                EXPECT_NEAR(largest, flat ? 1.0f : 0.57735f, 1e-3f) << v;
            }
        }
        EXPECT_GE(seen, c.flat.size() + c.smooth.size());
    }
}

} // namespace
