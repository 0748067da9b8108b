// The material phase: the kind and inputs each Assimp material gets, the
// materials that give none, one node per content key, reuse across imports,
// and the texture search with its refusals.

#include "import_test_support.h"

#include "quelt_sdk/import/texture_search.h"

#include "quelt_sdk/handles/quelt_scene_output.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using import_test::ImportTest;
using import_test::makeMesh;
using import_test::makeNode;
using import_test::makeScene;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Importer;
using tq::quelt_sdk::Node;

// What an Assimp material holds, as the readers of the formats fill it.
struct Properties {
    // The test cases fill these fields by position, so a new field belongs at the end; one put in
    // between would shift the values of every case after it.
    char const* name = nullptr;
    // Colours need a flag of their own because black is a valid value and could not stand for a
    // missing key.
    bool hasDiffuse = false;
    aiColor4D diffuse{0, 0, 0, 1};
    bool hasSpecular = false;
    aiColor4D specular{0, 0, 0, 1};
    float opacity = -1; // negative: no key
    float shininess = -1;
    // Negative means no key. The cases pass 3, which is Assimp's aiShadingMode_Phong.
    int shading = -1;
    char const* texture = nullptr;
    int illum = -1;           // OBJ's illumination model; negative: no key
    float transmission = -1;  // negative: no key
    float filter = -1;        // OBJ's grey transmission filter; negative: no key
};

// Adds only the keys a case asks for, so that a missing key and a key with a default value can be
// tested apart. The material is allocated with new and the caller takes it over; sceneOf hands it
// to an aiScene.
aiMaterial* makeMaterial(Properties const& p)
{
    auto* m = new aiMaterial();
    if (p.name) {
        // AddProperty copies the bytes into the material, so a local string is enough here, and so
        // is the local colour further down.
        aiString const name(p.name);
        m->AddProperty(&name, AI_MATKEY_NAME);
    }
    if (p.hasDiffuse)
        m->AddProperty(&p.diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    if (p.hasSpecular)
        m->AddProperty(&p.specular, 1, AI_MATKEY_COLOR_SPECULAR);
    // The test includes 0, so an opacity of 0 is really written as a key; the "opacity 0" case
    // depends on that.
    if (p.opacity >= 0)
        m->AddProperty(&p.opacity, 1, AI_MATKEY_OPACITY);
    if (p.shininess >= 0)
        m->AddProperty(&p.shininess, 1, AI_MATKEY_SHININESS);
    if (p.shading >= 0)
        m->AddProperty(&p.shading, 1, AI_MATKEY_SHADING_MODEL);
    if (p.texture) {
        aiString const path(p.texture);
        m->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
    if (p.illum >= 0)
        m->AddProperty(&p.illum, 1, AI_MATKEY_OBJ_ILLUM);
    if (p.transmission >= 0)
        m->AddProperty(&p.transmission, 1, AI_MATKEY_TRANSMISSION_FACTOR);
    if (p.filter >= 0) {
        // The one grey value fills all three channels: 0.7 becomes the colour 0.7, 0.7, 0.7, and 0
        // a black filter.
        aiColor4D const tf{p.filter, p.filter, p.filter, 1};
        m->AddProperty(&tf, 1, AI_MATKEY_COLOR_TRANSPARENT);
    }
    return m;
}

// One mesh per material, under the root.
std::unique_ptr<aiScene> sceneOf(std::vector<aiMaterial*> const& materials)
{
    std::vector<aiMesh*> meshes;
    std::vector<unsigned int> slots;
    for (unsigned int i = 0; i < materials.size(); ++i) {
        meshes.push_back(makeMesh("m", {3}));
        // Mesh i uses material i and sits in slot i of the root, so a test can name a material by
        // its mesh index. Tests that need another pairing change mMaterialIndex afterwards.
        meshes.back()->mMaterialIndex = i;
        slots.push_back(i);
    }
    auto model = makeScene(meshes, makeNode("root", slots));
    model->mNumMaterials = static_cast<unsigned int>(materials.size());
    // The aiScene deletes each material and then the array in its destructor, so both have to come
    // from new and nobody else may free them.
    model->mMaterials = new aiMaterial*[materials.size()];
    for (std::size_t i = 0; i < materials.size(); ++i)
        model->mMaterials[i] = materials[i];
    return model;
}

class MaterialImport : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests of this fixture
        // can count on the type being defined.
        ASSERT_TRUE(scene.findDef(String("quickMaterial")));
    }
    std::unique_ptr<Importer> phaseFor(aiScene const& model, std::string const& file = "model.obj")
    {
        auto phase = importer(folder / file);
        // The phase keeps a plain pointer to the model, so the model has to outlive every read
        // made through it.
        phase->assimpScene = &model;
        return phase;
    }
    Node read(aiScene const& model, unsigned int mesh = 0)
    {
        // The importer is made on the first read and kept, so several reads of one model share its
        // state. It stays bound to that first model: a test that moves on to another has to reset
        // phase first.
        if (!phase)
            phase = phaseFor(model);
        return phase->aiReadMaterial(model.mMeshes[mesh]);
    }
    std::unique_ptr<Importer> phase;
};

TEST_F(MaterialImport, KindsAndValuesFollowTheMaterial)
{
    aiColor4D const white{1, 1, 1, 1};
    aiColor4D const red{1, 0, 0, 1};
    aiColor4D const half{0.5f, 0.5f, 0.5f, 1};
    struct Case {
        char const* what;
        Properties properties;
        // The glass cases expect white although their diffuse colour is red, so archGlass does not
        // take its colour from the diffuse key.
        char const* type;
        // Channels above 1 are clamped, not scaled: the diffuse 255, 128, 0.25 is expected as 1,
        // 1, 0.25.
        tq::math::Rgbad color;
        // A NaN here or in specularity makes the loop skip that comparison; it does not check that
        // the input was left unset.
        double roughness;   // NaN: not written
        double specularity; // NaN: not written
        // In percent, while Assimp's opacity runs from 0 to 1: 0.25 is expected as 25. An opacity
        // key of 0 counts as fully opaque and expects 100.
        double opacity = 100;
    };
    double const none = std::nan("");
    // The expected roughness is 100 * sqrt(2 / (s + 2)), where s is the shininess times the grey
    // specular level. Shininess 50 with white gives 2 / 52, and 10 with 0.5 gives 2 / (5 + 2) = 2
    // / 7. The faint specular of 0.005 does not scale: 10 gives 2 / 12, and specularity falls back
    // to 0.5. With neither key the result is 2 / 3, as for an s of 1.
    Case const cases[] = {
        // See-through is not glass: the colour stays, the surface is half there.
        {"half there", {"veil", true, red, true, half, 0.5f, 10, 3, nullptr}, "plastic", {{1, 0, 0, 1}},
         100 * std::sqrt(2.0 / 7), 0.5, 50},
        {"see-through, OBJ's model 9", {"veil9", true, red, true, half, 0.25f, 10, 3, nullptr, 9}, "plastic",
         {{1, 0, 0, 1}}, 100 * std::sqrt(2.0 / 7), 0.5, 25},
        // Opacity 0 is what exporters write for "not set".
        {"opacity 0", {"unset", true, red, false, {}, 0.0f, -1, -1, nullptr}, "plastic", {{1, 0, 0, 1}},
         100 * std::sqrt(2.0 / 3), 0.5, 100},
        {"refracting, OBJ's model 7", {"glass", true, red, true, white, 0.5f, 50, 3, nullptr, 7}, "archGlass",
         {{1, 1, 1, 1}}, none, none},
        // The refracting models say how light passes only a material that
        // lets some through: exporters write them on opaque ones too.
        {"OBJ's model 7, opaque", {"house", true, red, true, half, 1.0f, 10, 3, nullptr, 7, -1, 1.0f}, "plastic",
         {{1, 0, 0, 1}}, 100 * std::sqrt(2.0 / 7), 0.5, 100},
        {"OBJ's model 4, no dissolve key", {"wall", true, red, false, {}, -1, -1, -1, nullptr, 4}, "plastic",
         {{1, 0, 0, 1}}, 100 * std::sqrt(2.0 / 3), 0.5, 100},
        {"OBJ's model 6, a black filter passes nothing", {"tar", true, red, false, {}, 1.0f, -1, -1, nullptr, 6,
                                                         -1, 0.0f},
         "plastic", {{1, 0, 0, 1}}, 100 * std::sqrt(2.0 / 3), 0.5, 100},
        {"OBJ's model 6, a grey filter", {"tinted", true, red, false, {}, 1.0f, -1, -1, nullptr, 6, -1, 0.7f},
         "archGlass", {{1, 1, 1, 1}}, none, none},
        {"refracting, transmission", {"pane", true, red, false, {}, -1, -1, -1, nullptr, -1, 1.0f}, "archGlass",
         {{1, 1, 1, 1}}, none, none},
        {"metal", {"chrome", true, white, true, white, 1.0f, 50, 3, nullptr}, "metal", {{1, 1, 1, 1}},
         100 * std::sqrt(2.0 / 52), none},
        {"not Phong", {"gouraud", true, white, true, white, -1, 50, -1, nullptr}, "plastic", {{1, 1, 1, 1}},
         100 * std::sqrt(2.0 / 52), 1},
        {"red plastic", {"red", true, red, true, half, -1, 10, -1, nullptr}, "plastic", {{1, 0, 0, 1}},
         100 * std::sqrt(2.0 / 7), 0.5},
        {"bare plastic", {"bare", true, half, false, {}, -1, -1, -1, nullptr}, "plastic", {{0.5, 0.5, 0.5, 1}},
         100 * std::sqrt(2.0 / 3), 0.5},
        {"faint specular", {"faint", true, half, true, {0.005f, 0.005f, 0.005f, 1}, -1, 10, -1, nullptr},
         "plastic", {{0.5, 0.5, 0.5, 1}}, 100 * std::sqrt(2.0 / 12), 0.5},
        {"no diffuse", {"dark", false, {}, false, {}, -1, -1, -1, nullptr}, "plastic", {{0, 0, 0, 1}},
         100 * std::sqrt(2.0 / 3), 0.5},
        {"bytes for colours", {"bytes", true, {255, 128, 0.25f, 1}, false, {}, -1, -1, -1, nullptr}, "plastic",
         {{1, 1, 0.25, 1}}, 100 * std::sqrt(2.0 / 3), 0.5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const model = sceneOf({makeMaterial(c.properties)});
        // The phase still points at the previous round's model, which is gone by now, so it is
        // dropped before read makes a new one.
        phase.reset();
        Node const node = read(*model);
        ASSERT_TRUE(node);
        EXPECT_EQ(node.type(), String("quickMaterial"));
        EXPECT_EQ(node.displayName(), String(c.properties.name));
        EXPECT_EQ(node[String("type")].asString(), String(c.type));
        tq::math::Rgbad const color = node[String("color")].asRgba();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(color[i], c.color[i], 1e-7) << i;
        // The roughness is compared more loosely than the colours because it is on a scale of 0 to
        // 100, where float rounding weighs more.
        if (!std::isnan(c.roughness)) {
            EXPECT_NEAR(node[String("roughness")].asReal(), c.roughness, 1e-4);
        }
        if (!std::isnan(c.specularity)) {
            EXPECT_NEAR(node[String("specularity")].asReal(), c.specularity, 1e-7);
        }
        // Glass is checked by its index of refraction instead of its opacity, so the opacity
        // column means nothing for the archGlass cases.
        if (std::string(c.type) == "archGlass") {
            EXPECT_EQ(node[String("archGlassIor")].asReal(), 1.51);
        } else {
            EXPECT_NEAR(node[String("opacity")].asReal(), c.opacity, 1e-4);
        }
        // The tag holds the key, which is the id here.
        EXPECT_EQ(node[String("name")].meta()[String("aiName")].asString(), node.id());
    }
    // These three lines call no importer code. They pin the square roots used in the table to
    // plain numbers, so a reader can see the roughness values that the cases stand for.
    EXPECT_NEAR(100 * std::sqrt(2.0 / 52), 19.6116, 1e-4);
    EXPECT_NEAR(100 * std::sqrt(2.0 / 7), 53.4522, 1e-4);
    EXPECT_NEAR(100 * std::sqrt(2.0 / 3), 81.6497, 1e-4);
}

TEST_F(MaterialImport, DefaultMaterialsAndMissingOnesGiveNone)
{
    // The last spelling is all lower case, so the name has to be recognised whatever its case.
    for (char const* name : {"DefaultMaterial", "AI_DefaultMaterial", "defaultmaterial"}) {
        SCOPED_TRACE(name);
        // The material has a real colour, so only its name can be the reason that no node comes
        // back.
        auto const model = sceneOf({makeMaterial({name, true, {1, 0, 0, 1}})});
        phase.reset();
        EXPECT_FALSE(read(*model));
    }
    auto model = sceneOf({makeMaterial({"m"})});
    // The scene holds one material, so index 5 lies past the end of mMaterials and must be refused
    // before the array is read.
    model->mMeshes[0]->mMaterialIndex = 5;
    phase.reset();
    EXPECT_FALSE(read(*model));
    // This call needs the phase that the read above has just made; straight after reset the
    // pointer would be null.
    EXPECT_FALSE(phase->aiReadMaterial(nullptr));
    // Counted once at the end, so it also catches a refused material that left a node behind in
    // the scene.
    EXPECT_EQ(scene.nodes(String("quickMaterial"), false).size(), 0u);
}

TEST_F(MaterialImport, OneNodePerContentAndReusedByALaterImport)
{
    Properties const wood{"wood", true, {0.4f, 0.2f, 0.1f, 1}};
    // Shares the name with wood and differs only in its colour, which shows that the name alone
    // does not identify a material.
    Properties const other{"wood", true, {0.1f, 0.2f, 0.4f, 1}};
    auto const model = sceneOf({makeMaterial(wood), makeMaterial(wood), makeMaterial(other), makeMaterial(wood)});
    // Mesh 3 now repeats the index of mesh 0, while mesh 1 reaches equal content through a
    // separate aiMaterial. Both ways have to end at the same node.
    model->mMeshes[3]->mMaterialIndex = 0; // the first material again
    Node const first = read(*model, 0);
    EXPECT_EQ(read(*model, 1).get(), first.get()) << "same name, same bytes";
    EXPECT_NE(read(*model, 2).get(), first.get()) << "same name, other bytes";
    EXPECT_EQ(read(*model, 3).get(), first.get());
    EXPECT_EQ(scene.nodes(String("quickMaterial"), false).size(), 2u);

    // Edited, then imported again: found by its tag and left as it is.
    first[String("roughness")] = 42.0;
    // A second importer starts without anything the first one remembered, so it can find the node
    // only through the scene.
    auto again = phaseFor(*model);
    EXPECT_EQ(again->aiReadMaterial(model->mMeshes[0]).get(), first.get());
    // The material has neither specular nor shininess, so writing its inputs again would put about
    // 81.65 here in place of the 42.
    EXPECT_EQ(first[String("roughness")].asReal(), 42.0);
    EXPECT_EQ(scene.nodes(String("quickMaterial"), false).size(), 2u);
}

TEST_F(MaterialImport, APlasticsTextureBecomesAFileTextureOnItsColour)
{
    std::string const textures = folder.dir("textures");
    // A real PNG is copied because the texture has to decode before it is connected; placeholder
    // bytes would leave the plain colour.
    std::filesystem::copy_file(std::string(QUELT_TEST_DATA_DIR) + "/models/redtop.png", textures + "/wood.png");
    // The material names just "wood.png", while the file lies in the textures folder beside the
    // model, so the search has to find it there.
    auto const model = sceneOf({makeMaterial({"wood", true, {0.4f, 0.2f, 0.1f, 1}, false, {}, -1, -1, -1,
                                              "wood.png"})});
    Node const node = read(*model);
    ASSERT_TRUE(node);
    // The texture node's id is the material's id with "_file" added, which lets the test find it
    // without following the connection.
    Node const texture = scene.findNode(node.id() + "_file");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture.type(), String("fileTexture"));
    EXPECT_EQ(texture.asPath(), String((textures + "/wood.png").c_str()));
    EXPECT_TRUE(node[String("color")].connected());
    // Checks which node feeds the colour; connected() alone would also accept a link to some other
    // node.
    EXPECT_EQ(node[String("color")].output().node().get(), texture.get());
}

// A texture that does not decode (text under an image's name, a PNG cut
// short) leaves the plastic its own colour and says so once.
TEST_F(MaterialImport, ATextureThatDoesNotDecodeLeavesTheColour)
{
    std::ifstream in(std::string(QUELT_TEST_DATA_DIR) + "/models/redtop.png", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string const png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        char const* what;
        std::string bytes;
    };
    // A PNG ends in a 12-byte end chunk, so cutting 30 bytes removes that and more while the start
    // of the file stays intact. A check of the signature alone would let this one through.
    for (Case const& c : {Case{"text", "not an image\n"}, Case{"cut short", png.substr(0, png.size() - 30)}}) {
        SCOPED_TRACE(c.what);
        write("bad.png", c.bytes);
        auto const model = sceneOf({makeMaterial({"bad", true, {0.4f, 0.2f, 0.1f, 1}, false, {}, -1, -1, -1,
                                                  "bad.png"})});
        phase.reset();
        tq_test::LogCapture log;
        Node const node = read(*model);
        ASSERT_TRUE(node);
        EXPECT_FALSE(node[String("color")].connected());
        EXPECT_NEAR(node[String("color")].asRgba()[0], 0.4, 1e-6);
        std::size_t said = 0;
        // The whole && chain is evaluated before +=, so each entry adds 1 or 0. It counts only
        // when both halves of the message stand in the same warning.
        for (auto const& [type, text] : log.entries())
            said += type == LogType::Warning && text.find("does not decode") != std::string::npos &&
                    text.find("the material keeps its own colour") != std::string::npos;
        EXPECT_EQ(said, 1u) << log.dump();
        // Both rounds build the same material under the same name. In the old scene the second
        // would find the first one's node and never try its texture, so each round gets a fresh
        // scene with the definitions loaded again.
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

// Textures inside the model, as a whole image file or as raw texels, are
// written once to the user folder and used from there.
TEST_F(MaterialImport, EmbeddedTexturesBecomeFilesOfTheUserFolder)
{
    std::string const user = folder.dir("user");
    ::setenv("QUELT_USER_DIR", user.c_str(), 1);
    std::ifstream in(std::string(QUELT_TEST_DATA_DIR) + "/models/redtop.png", std::ios::binary);
    std::string const png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto* compressed = new aiTexture();
    // Assimp marks a compressed texture by a height of 0; its width is then the size of the data
    // in bytes, not in pixels.
    compressed->mWidth = static_cast<unsigned int>(png.size());
    compressed->mHeight = 0;
    std::strcpy(compressed->achFormatHint, "png");
    // Rounds up to whole texels, since pcData is an array of 4-byte texels: 10 bytes would need
    // (10 + 3) / 4 = 3. The copy below still takes only the real byte count.
    compressed->pcData = new aiTexel[(png.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
    std::memcpy(compressed->pcData, png.data(), png.size());
    compressed->mFilename = aiString("model.fbm/red.png");
    auto* raw = new aiTexture();
    // A height other than 0 makes these raw texels, so pcData holds width times height of them: 2
    // * 2 = 4.
    raw->mWidth = 2;
    raw->mHeight = 2;
    raw->pcData = new aiTexel[4];
    for (int i = 0; i < 4; ++i)
        raw->pcData[i] = aiTexel{10, 200, 20, 255}; // b g r a: green

    // The two ways a material can refer to an embedded texture. The first gives a Windows path
    // whose tail matches mFilename despite the backslashes; the second is Assimp's "*" followed by
    // an index, here 1 for the raw texture.
    auto const model = sceneOf({makeMaterial({"byName", true, {0.5f, 0.5f, 0.5f, 1}, false, {}, -1, -1, -1,
                                              "C:\\art\\model.fbm\\red.png"}),
                                makeMaterial({"byIndex", true, {0.5f, 0.5f, 0.5f, 1}, false, {}, -1, -1, -1, "*1"})});
    model->mNumTextures = 2;
    // The scene's destructor deletes both textures and this array, so neither is freed by the
    // test.
    model->mTextures = new aiTexture*[2]{compressed, raw};
    tq_test::LogCapture log;
    for (unsigned int mesh : {0u, 1u}) {
        SCOPED_TRACE(mesh);
        Node const node = read(*model, mesh);
        ASSERT_TRUE(node);
        Node const texture = scene.findNode(node.id() + "_file");
        ASSERT_TRUE(texture) << log.dump();
        std::string const file = texture.asPath().buf();
        // rfind with a start position of 0 can match only at the beginning, which makes this a
        // test that the path starts with the embedded folder.
        EXPECT_EQ(file.rfind(user + "/embedded/", 0), 0u) << file;
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        // The raw texels have no format hint and still have to end up as a PNG file.
        EXPECT_EQ(std::filesystem::path(file).extension(), ".png");
    }
    EXPECT_FALSE(log.hasPrefix(LogType::Warning, "Failed to find texture")) << log.dump();
    // One file for each content.
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(user + "/embedded"))
        files += entry.is_regular_file();
    // One file for the PNG and one for the raw texels; a stray temporary file or a second copy
    // would raise the count.
    EXPECT_EQ(files, 2u);
}

// While a scene's definitions lack the quick material, meshes keep the
// scene's default and the import says so once.
TEST_F(ImportTest, WithoutTheQuickMaterialTypeMaterialsAreLeftOutOnce)
{
    // This test uses ImportTest directly, because the SetUp of MaterialImport demands the very
    // type that has to be missing here. A new scene drops the definitions loaded before.
    scene = tq::quelt_sdk::Scene();
    ASSERT_TRUE(scene.loadDefs(String("load-none")));
    ASSERT_FALSE(scene.findDef(String("quickMaterial")));
    // Two different materials, so the second read cannot just repeat the first one's answer, and
    // the single warning has to cover both.
    auto const model = sceneOf({makeMaterial({"a", true, {1, 0, 0, 1}}), makeMaterial({"b"})});
    auto phase = importer(folder / "model.obj");
    phase->assimpScene = model.get();
    tq_test::LogCapture log;
    EXPECT_FALSE(phase->aiReadMaterial(model->mMeshes[0]));
    EXPECT_FALSE(phase->aiReadMaterial(model->mMeshes[1]));
    std::size_t said = 0;
    for (auto const& [type, text] : log.entries())
        said += type == LogType::Warning && text.find("The scene defines no quick material") != std::string::npos;
    EXPECT_EQ(said, 1u) << log.dump();
}

class TextureSearch : public ImportTest {};

TEST_F(TextureSearch, LooksBesideTheModelThenInItsTextureFolders)
{
    // The model's folder lies one level down, so that scene/textures is its neighbour and can be
    // reached as ../textures.
    std::string const model = folder.dir("scene/model");
    std::string const textures = folder.dir("scene/model/textures");
    std::string const shared = folder.dir("scene/textures");
    std::string const res = folder.dir("scene/model/res");
    folder.dir("scene/model/sub");
    // Each name lies in the folders from its first search folder on.
    std::string const order[] = {model, textures, shared, res};
    char const* const names[] = {"a.png", "b.png", "c.png", "d.png"};
    // Fills a triangle: a.png goes into all four folders, b.png into the last three, c.png into
    // shared and res, and d.png into res alone. Each name is then expected in its first folder,
    // which fixes the search order. The files hold just "x", so the search cannot depend on their
    // being real images.
    for (int first = 0; first < 4; ++first)
        for (int in = first; in < 4; ++in)
            std::ofstream(order[in] + "/" + names[first]) << "x";
    // The file exists right beside the model, so the refusal expected below is due to its kind and
    // not to its absence.
    std::ofstream(model + "/notes.txt") << "x";
    std::ofstream(model + "/sub/deep.jpg") << "x";
    struct Case {
        char const* asRead;
        std::string found; // empty: not found
    };
    // A path that leads nowhere as written falls back to its file name in the search folders:
    // "lost/d.png" is found in res. The subfolder of "sub\deep.jpg" does count, since deep.jpg
    // lies in none of the search folders themselves.
    Case const cases[] = {
        {"a.png", model + "/a.png"},
        {"b.png", textures + "/b.png"},
        {"c.png", shared + "/c.png"},
        {"d.png", res + "/d.png"},
        {"C:\\art\\c.png", shared + "/c.png"},
        {"../textures/c.png", shared + "/c.png"},
        {"lost/d.png", res + "/d.png"},
        {"sub\\deep.jpg", model + "/sub/deep.jpg"},
        // Written on the artist's machine, the file travelled with the model.
        {"/home/artist/maps/a.png", model + "/a.png"},
        {"/home/artist/maps/c.png", shared + "/c.png"},
        // Blender's path relative to its .blend file.
        {"//a.png", model + "/a.png"},
        {"//sub/deep.jpg", model + "/sub/deep.jpg"},
        {"*0", ""},
        {"notes.txt", ""},
        {"/etc/hostname", ""},
        {"missing.png", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.asRead);
        tq_test::LogCapture log;
        // The second argument is the folder of the model, not the path of the model file.
        String const found = tq::quelt_sdk::findTexture(String(c.asRead), String(model.c_str()));
        EXPECT_EQ(std::string(found.buf()), c.found);
        // Ties the warning to the result both ways: a texture that is found must not warn, and one
        // that is not must be named exactly as the material wrote it.
        EXPECT_EQ(log.has(LogType::Warning, std::string("Failed to find texture: ") + c.asRead), c.found.empty())
            << log.dump();
    }
}

// The working directory is no search folder.
TEST_F(TextureSearch, NeverLooksInTheWorkingDirectory)
{
    std::string const model = folder.dir("model");
    std::string const elsewhere = folder.dir("elsewhere");
    // The name exists in this one folder, so a result that is not empty could only come from the
    // working directory.
    std::ofstream(elsewhere + "/only_here.png") << "x";
    std::filesystem::path const before = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back right after the
    // search, or later tests would run in this folder.
    std::filesystem::current_path(elsewhere);
    String const found = tq::quelt_sdk::findTexture(String("only_here.png"), String(model.c_str()));
    std::filesystem::current_path(before);
    EXPECT_TRUE(found.isEmpty()) << found.buf();
}

} // namespace
