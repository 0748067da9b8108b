// Node keys: the combine chain worked by hand, the tags of each kind, the
// matrix text of a node's transform, the key's shape, and the lookup that
// takes only a node of exactly the asked type.

#include "import_test_support.h"

#include "quelt_sdk/import/import_keys.h"

#include <cstdint>

namespace {

using import_test::ImportTest;
using tq::String;
using tq::quelt_sdk::ContentTag;
using tq::quelt_sdk::Node;

// Cuts the seed's decimal text to its first eight digits. substr stops at the end of a shorter
// text, so a seed of 0 gives "0".
std::string first8(std::uint64_t value)
{
    return std::to_string(value).substr(0, 8);
}

TEST(ImportKeys, TheCombineChainFoldsEachComponentInOrder)
{
    std::uint64_t const a = String("Cube").hash();
    std::uint64_t const b = String("4").hash();
    std::uint64_t const c = String("24").hash();
    // seed ^= h + 0x9E3779B9 + (seed << 6) + (seed >> 2), from a seed of 0.
    std::uint64_t seed = 0;
    // With the seed still 0, both shifts give 0, so this step reduces to the hash plus 0x9E3779B9,
    // which is 2654435769 in decimal.
    seed ^= a + 0x9E3779B9ull + (seed << 6) + (seed >> 2);
    std::uint64_t const afterOne = seed;
    // The shifts now read a seed that is no longer 0, so each step depends on those before it and
    // the order of the components matters.
    seed ^= b + 0x9E3779B9ull + (seed << 6) + (seed >> 2);
    seed ^= c + 0x9E3779B9ull + (seed << 6) + (seed >> 2);

    ContentTag tag;
    tag.add(String("Cube"));
    EXPECT_EQ(tag.seed(), afterOne);
    EXPECT_EQ(afterOne, a + 2654435769ull);
    // The expected chain hashed the texts "4" and "24", so a count has to enter the tag as its
    // decimal text, not as raw integer bytes.
    tag.addCount(4).addCount(24);
    EXPECT_EQ(tag.seed(), seed);
    EXPECT_EQ(std::string(tag.text().buf()), first8(seed));
    // Raw bytes are the same hash as a text of those bytes.
    EXPECT_EQ(ContentTag().addBytes("Cube", 4).seed(), afterOne);
    // A short seed keeps its few digits.
    EXPECT_EQ(std::string(ContentTag().text().buf()), "0");
}

TEST(ImportKeys, TagsOfTheKindsFollowTheirComponents)
{
    aiCamera camera;
    camera.mName = aiString("Camera.001");
    // A camera's tag has the name as its one component, so the expected seed is the single-step
    // form: the hash plus the constant.
    EXPECT_EQ(std::string(tq::quelt_sdk::cameraTag(&camera).buf()),
              first8(String("Camera.001").hash() + 2654435769ull));

    aiMesh mesh;
    mesh.mName = aiString("box");
    // The flags are 4 for triangles and 8 for polygons, which is the 12 expected as the first
    // count below.
    mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
    // Only the counts are set and the arrays stay null, so the tag may read the counts but not the
    // vertices or faces.
    mesh.mNumVertices = 8;
    mesh.mNumFaces = 6;
    EXPECT_EQ(tq::quelt_sdk::meshTag(&mesh),
              ContentTag().add(String("box")).addCount(12).addCount(8).addCount(6).text());

    aiNode node("arm");
    // The constructor takes its values row by row, so 2 and 0.5 end the first two rows. In the
    // column-by-column text they come thirteenth and fourteenth.
    node.mTransformation = aiMatrix4x4(1, 0, 0, 2, 0, 1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1);
    // The mesh count goes in last, as the 3 below; mMeshes itself stays null.
    node.mNumMeshes = 3;
    EXPECT_EQ(tq::quelt_sdk::nodeTag(&node), ContentTag()
                                                 .add(String("arm"))
                                                 .add(String("1 0 0 0 0 1 0 0 0 0 1 0 2 0.5 0 1"))
                                                 .addCount(0)
                                                 .addCount(3)
                                                 .text());
}

TEST(ImportKeys, MatrixTextsReadColumnByColumnWithWidenedFloats)
{
    EXPECT_EQ(std::string(tq::quelt_sdk::matrixText(aiMatrix4x4()).buf()), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    aiMatrix4x4 moved;
    moved.a4 = 2;
    moved.b4 = 0.5f;
    EXPECT_EQ(std::string(tq::quelt_sdk::matrixText(moved).buf()), "1 0 0 0 0 1 0 0 0 0 1 0 2 0.5 0 1");
    // A float that has no exact decimal shows its widened value, to twelve
    // decimals without trailing zeros.
    aiMatrix4x4 tenth;
    tenth.a1 = 0.1f;
    // The widened 0.1f begins 0.1000000014901, which twelve decimals show as 0.100000001490. The
    // space as the fourteenth character proves that the last zero was dropped.
    EXPECT_EQ(std::string(tq::quelt_sdk::matrixText(tenth).buf()).substr(0, 14), "0.10000000149 ");
}

TEST(ImportKeys, AKeyIsThePrefixKindAndTagWithoutTheName)
{
    String const key = tq::quelt_sdk::makeKeyName(String("12345678"), String("my mesh"), String("87654321"),
                                                  String("aiMesh"));
    EXPECT_EQ(std::string(key.buf()), "ai12345678_aiMesh87654321");
    // Neither "my mesh" nor "other" shows up in the keys, so nodes that differ only in the name
    // passed here get the same key.
    EXPECT_EQ(tq::quelt_sdk::makeKeyName(String("1"), String("other"), String("2"), String("aiNode")),
              String("ai1_aiNode2"));
}

class FindOrCreate : public ImportTest {};

TEST_F(FindOrCreate, TakesOnlyANodeOfExactlyTheType)
{
    auto run = importer(folder / "model.obj");
    Node const xform = scene.createNode(String("xform"), String("plain"), String());
    // "reference" derives from "xform".
    Node const reference = scene.createNode(String("reference"), String("derived"), String());
    Node const mesh = scene.createNode(String("mesh"), String("other"), String());
    ASSERT_TRUE(xform && reference && mesh);

    // The flag is set to the opposite of the expected answer before each call, so a call that
    // failed to write it would be caught.
    bool found = false;
    EXPECT_EQ(run->findOrCreateNode(found, String("xform"), String("plain"), String("shown")).get(), xform.get());
    EXPECT_TRUE(found);
    EXPECT_EQ(xform.displayName(), String("plain")) << "a found node is returned unchanged";

    // Both ids are already held by nodes of other types, one of them derived from xform, so each
    // call has to make a new node.
    for (char const* taken : {"derived", "other"}) {
        SCOPED_TRACE(taken);
        found = true;
        Node const made = run->findOrCreateNode(found, String("xform"), String(taken), String("Made"));
        EXPECT_FALSE(found);
        ASSERT_TRUE(made);
        EXPECT_EQ(made.type(), String("xform"));
        EXPECT_EQ(made.displayName(), String("Made"));
    }
    // The old ids still lead to the old nodes: the new xforms neither replaced them nor took over
    // their ids.
    EXPECT_EQ(scene.findNode(String("derived")).get(), reference.get());
    EXPECT_EQ(scene.findNode(String("other")).get(), mesh.get());
}

} // namespace
