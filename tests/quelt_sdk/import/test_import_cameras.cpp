// The camera phase over Assimp scenes built in memory: the five-node rig and
// its names, the world matrix of the camera's node, the axis transform, the
// focus distance, the film, image and lens values of the model and of the
// camera's own metadata, and the checks those file values pass first.

#include "fbx_binary_fixture.h"
#include "import_test_support.h"

#include "quelt_sdk/import/camera_values.h"
#include "quelt_sdk/import/import_keys.h"
#include "quelt_sdk/import/collada_extras.h"
#include "quelt_sdk/import/fbx_links.h"

#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using import_test::ImportTest;
using import_test::makeNode;
using import_test::makeScene;
using tq::LogType;
using tq::String;
using tq::math::Mat4d;
using tq::math::Vec2d;
using tq::quelt_sdk::Importer;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

namespace limits = tq::quelt_sdk::camera_limits;

// A camera record that gives no field of view, so what the tests set comes
// from the model's metadata and the node's entries alone.
aiCamera* makeCamera(char const* name)
{
    auto* camera = new aiCamera();
    camera->mName = aiString(name);
    camera->mHorizontalFOV = 0.0f;
    return camera;
}

void addCameras(aiScene& model, std::vector<aiCamera*> const& cameras)
{
    model.mNumCameras = static_cast<unsigned int>(cameras.size());
    model.mCameras = new aiCamera*[cameras.size()];
    for (std::size_t i = 0; i < cameras.size(); ++i)
        model.mCameras[i] = cameras[i];
}

aiMatrix4x4 translation(float x, float y, float z)
{
    aiMatrix4x4 m;
    m.a4 = x;
    m.b4 = y;
    m.c4 = z;
    return m;
}

// A quarter turn about z, as Assimp stores it (translation in column four).
aiMatrix4x4 quarterTurnZ()
{
    aiMatrix4x4 m;
    m.a1 = 0;
    m.a2 = -1;
    m.b1 = 1;
    m.b2 = 0;
    return m;
}

Mat4d stepXform(Node node)
{
    return node[String("steps")][0ull][String("xform")].asMat4();
}

Input lensStep(Node camera)
{
    return camera[String("lens")][String("steps")][0ull];
}

// One camera's rig as the phase leaves it.
struct Rig {
    Node outer;
    Node local;
    Node camera;
    Node sensor;
    Node lens;

    Vec2d resolution() const { return Node(camera)[String("resolution")].asVec2(); }
    Vec2d filmSize() const { return Node(sensor)[String("size")].asVec2(); }
    double focalLength() const { return lensStep(camera)[String("focalLen")].asReal(); }
    double focusDistance() const { return lensStep(camera)[String("focusDist")].asReal(); }
};

class CameraImport : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        fresh();
    }
    // A new run with its own cameras xform and no metadata.
    void fresh()
    {
        phase = importer(folder / "model.fbx");
        phase->camerasNode = scene.createNode(String("xform"), String("cameras"), String("cameras"));
        phase->upAxis = phase->upAxisSign = phase->frontAxis = phase->frontAxisSign = tq::quelt_sdk::noAxis;
    }
    void run(aiScene const& model)
    {
        phase->assimpScene = &model;
        phase->importCameras();
    }
    // The rigs below the cameras xform, in order.
    std::vector<Rig> rigs() const
    {
        std::vector<Rig> out;
        for (Node const& outer : phase->camerasNode.children(0)) {
            Rig rig;
            rig.outer = outer;
            tq::quelt_sdk::NodeVector const local = outer.children(0);
            if (local.size() != 1)
                continue;
            rig.local = local[0];
            tq::quelt_sdk::NodeVector const camera = rig.local.children(0);
            if (camera.size() != 1)
                continue;
            rig.camera = camera[0];
            rig.sensor = rig.camera[String("sensor")].asNode();
            rig.lens = rig.camera[String("lens")].asNode();
            out.push_back(rig);
        }
        return out;
    }

    std::unique_ptr<Importer> phase;
};

TEST_F(CameraImport, AModelWithoutCamerasMakesNothingAndSaysNothing)
{
    auto const model = makeScene({}, makeNode("root"));
    unsigned long long const before = scene.nodeCount();
    tq_test::LogCapture log;
    run(*model);
    EXPECT_EQ(scene.nodeCount(), before);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

TEST_F(CameraImport, MissingCamerasAndNodesAreSkippedAndTheRestImported)
{
    auto const model = makeScene({}, makeNode("root", {}, {makeNode("shot")}));
    addCameras(*model, {nullptr, makeCamera("nowhere"), makeCamera("shot")});
    tq_test::LogCapture log;
    run(*model);
    EXPECT_TRUE(log.has(LogType::Warning, "Skipping camera 0: null camera")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Warning, "Skipping camera 1: null camera node")) << log.dump();
    EXPECT_EQ(log.count(LogType::Warning), 2u) << log.dump();
    std::vector<Rig> const made = rigs();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].camera.displayName(), String("shot"));
}

TEST_F(CameraImport, TheRigIsNamedByTheKeyAndAnEmptyNameShowsAsAiNode)
{
    struct Case {
        char const* name;
        char const* shown;
    };
    for (Case const c : {Case{"shot", "shot"}, Case{"", "aiNode"}}) {
        SCOPED_TRACE(c.shown);
        // The first node of the name, depth first: here the one inside "a".
        aiNode* const wanted = makeNode(c.name);
        auto const model = makeScene({}, makeNode("root", {}, {makeNode("a", {}, {wanted}), makeNode(c.name)}));
        wanted->mTransformation = translation(1, 2, 3);
        aiCamera* const camera = makeCamera(c.name);
        addCameras(*model, {camera});
        fresh();
        run(*model);
        std::vector<Rig> const made = rigs();
        ASSERT_EQ(made.size(), 1u);
        Rig const& rig = made[0];
        String const key =
            String::format("ai%s_aiNode%s", phase->keyPrefix.buf(), tq::quelt_sdk::cameraTag(camera).buf());
        EXPECT_EQ(rig.outer.id(), key + "_xform");
        EXPECT_EQ(rig.local.id(), key + "_local");
        EXPECT_EQ(rig.camera.id(), key);
        EXPECT_EQ(rig.sensor.id(), key + "_sensor");
        EXPECT_EQ(rig.lens.id(), key + "_lens");
        EXPECT_EQ(rig.outer.displayName(), String(c.shown));
        EXPECT_EQ(rig.local.displayName(), String("local"));
        EXPECT_EQ(rig.camera.displayName(), String(c.shown));
        EXPECT_EQ(rig.sensor.displayName(), String(c.shown) + " Sensor");
        EXPECT_EQ(rig.lens.displayName(), String(c.shown) + " Lens");
        EXPECT_EQ(rig.lens.type(), String("thinLens"));
        EXPECT_EQ(rig.sensor.type(), String("sensor"));
        EXPECT_EQ(rig.camera.type(), String("camera"));
        EXPECT_EQ(stepXform(rig.outer)[13], 2.0) << "the node inside \"a\" places it";
        // Sensor and lens hang nowhere: the camera's inputs reach them.
        EXPECT_TRUE(rig.sensor.children(0).empty());
        EXPECT_EQ(rig.camera.children(-1).size(), 0u);
    }
}

TEST_F(CameraImport, TheWorldMatrixAppliesTheNodeFirstAndTheRootLast)
{
    aiNode* const child = makeNode("shot");
    aiNode* const turned = makeNode("turned", {}, {child});
    auto const model = makeScene({}, makeNode("root", {}, {turned}));
    model->mRootNode->mTransformation = translation(1, 0, 0);
    turned->mTransformation = quarterTurnZ();
    child->mTransformation = translation(0, 2, 0);
    phase->assimpScene = model.get();

    // (0, 2, 0) turned a quarter about z is (-2, 0, 0); the root moves it on by one.
    Mat4d const m = phase->getTransform(child);
    EXPECT_EQ(m[12], -1.0);
    EXPECT_EQ(m[13], 0.0);
    EXPECT_EQ(m[14], 0.0);
    // The node's x axis comes out along the world's y.
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(m[1], 1.0);
    EXPECT_EQ(phase->getTransform(model->mRootNode), tq::quelt_sdk::localMatrix(model->mRootNode->mTransformation));

    // A camera on the root takes the root's own transformation.
    addCameras(*model, {makeCamera("root")});
    run(*model);
    std::vector<Rig> const made = rigs();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(stepXform(made[0].outer), tq::quelt_sdk::localMatrix(model->mRootNode->mTransformation));
}

// The camera record says where its camera looks and which way is up in its
// node's frame, whatever the model's axes: FBX cameras look along +x, those
// of Collada, 3DS and most others along -z. The scene's camera looks along
// its +z with +y down the image.
TEST_F(CameraImport, TheAxisTransformAimsTheCameraAsItsRecordSays)
{
    int const none = tq::quelt_sdk::noAxis;
    struct Case {
        char const* what;
        aiVector3D look, up, position;
        int up_, upSign, front, frontSign;
        Mat4d expected;
    };
    Case const cases[] = {
        {"FBX's camera", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1, 1, 2, 1,
         Mat4d{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}},
        {"FBX's camera in a z-up file", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 2, 1, 1, -1,
         Mat4d{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}},
        {"Collada's camera, in a file that names y up", {0, 0, -1}, {0, 1, 0}, {0, 0, 0}, 1, 1, 2, 1,
         Mat4d{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}},
        {"Collada's camera, no axes", {0, 0, -1}, {0, 1, 0}, {0, 0, 0}, none, none, none, none,
         Mat4d{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}},
        {"aimed down with a slanted up, away from its node", {0, -2, 0}, {0, 1, 1}, {1, 2, 3}, none, none, none,
         none, Mat4d{{-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 1, 2, 3, 1}}},
        {"no direction: Assimp's own view", {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, none, none, none, none,
         Mat4d{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const model = makeScene({}, makeNode("root", {}, {makeNode("shot")}));
        aiCamera* const camera = makeCamera("shot");
        camera->mLookAt = c.look;
        camera->mUp = c.up;
        camera->mPosition = c.position;
        addCameras(*model, {camera});
        fresh();
        phase->upAxis = c.up_;
        phase->upAxisSign = c.upSign;
        phase->frontAxis = c.front;
        phase->frontAxisSign = c.frontSign;
        run(*model);
        std::vector<Rig> const made = rigs();
        ASSERT_EQ(made.size(), 1u);
        Mat4d const axes = stepXform(made[0].local);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(axes[i], c.expected[i], 1e-6) << "e" << i; // the axes pass through single-precision records
    }
}

TEST_F(CameraImport, FocusIsTheDistanceToTheOriginInSceneUnitsUnlessTheModelGivesOne)
{
    struct Case {
        char const* what;
        aiMatrix4x4 placement;
        float unitScale;
        bool hasFocus;
        double expected;
    };
    Case const cases[] = {
        {"at the origin", aiMatrix4x4(), 1.0f, false, 0.0},
        {"3-4-12 away, in centimetres", translation(3, 4, 12), 0.01f, false, 13.0 * double(0.01f)},
        {"the model's focus", translation(3, 4, 12), 0.5f, true, 6.0 * 0.5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        aiNode* const node = makeNode("shot");
        node->mTransformation = c.placement;
        auto const model = makeScene({}, makeNode("root", {}, {node}));
        addCameras(*model, {makeCamera("shot")});
        fresh();
        phase->unitScale = c.unitScale;
        phase->hasFocusDistance = c.hasFocus;
        phase->focusDistance = 6.0f;
        run(*model);
        std::vector<Rig> const made = rigs();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_NEAR(made[0].focusDistance(), c.expected, 1e-9);
    }
}

// What the model gives, and what the camera's own "AspectW" and "AspectH"
// floats add or replace.
TEST_F(CameraImport, FilmImageAndLensComeFromTheModelAndTheCamerasOwnEntries)
{
    Node const defaults = scene.createNode(String("camera"), String(), String());
    Vec2d const typeResolution = Node(defaults)[String("resolution")].asVec2();
    Vec2d const typeFilm = scene.createNode(String("sensor"), String(), String())[String("size")].asVec2();
    double const typeFocal =
        scene.createNode(String("thinLens"), String(), String())[String("steps")][0ull][String("focalLen")].asReal();

    enum class Entries { none, floats, doubles };
    struct Case {
        char const* what;
        bool modelValues;
        Entries entries;
        float fov;    // the record's, full horizontal, radians; 0 for none
        float aspect; // the record's; 0 for none
        Vec2d resolution;
        Vec2d film;
        double focal;
    };
    // Blender's 50 mm lens on its 36 mm film.
    float const blenderFov = 2.0f * std::atan(18.0f / 50.0f);
    double const blenderFocal = 18.0 / std::tan(0.5 * double(blenderFov));
    // Without a film of the file's, the full frame's width in the image's shape.
    Vec2d const fullFrame{36, 36 * typeResolution[1] / typeResolution[0]};
    EXPECT_NE(typeFilm, fullFrame) << "the type's film would hide a sensor left unset";
    Case const cases[] = {
        {"nothing", false, Entries::none, 0, 0, typeResolution, fullFrame, typeFocal},
        {"the model's", true, Entries::none, 0, 0, {640, 480}, {24, 16}, 85},
        {"the camera's floats", false, Entries::floats, 0, 0, {1920, 1080}, {36, 24}, 50},
        {"both", true, Entries::floats, 0, 0, {1920, 1080}, {24, 16}, 85},
        {"the camera's doubles", false, Entries::doubles, 0, 0, typeResolution, fullFrame, typeFocal},
        // The lens worked out for the film the sensor gets, not its type's.
        {"the record's angle without an aspect", false, Entries::none, blenderFov, 0, typeResolution, fullFrame,
         blenderFocal},
        {"the record's angle and aspect", false, Entries::none, blenderFov, 1.5f, {800, 533}, {36, 24},
         blenderFocal},
        {"the record's angle on the film of the camera's floats", false, Entries::floats, blenderFov, 0,
         {1920, 1080}, {36, 20.25}, blenderFocal},
        {"the model's over the record's", true, Entries::none, blenderFov, 1.5f, {640, 480}, {24, 16}, 85},
        {"Assimp's stand-in of one degree", false, Entries::floats, 0.01745f, 0, {1920, 1080}, {36, 24}, 50},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        aiNode* const node = makeNode("shot");
        if (c.entries != Entries::none) {
            node->mMetaData = aiMetadata::Alloc(3);
            node->mMetaData->Set(0, "Aspect", 7.0f); // not the key: a prefix of it
            if (c.entries == Entries::floats) {
                node->mMetaData->Set(1, "AspectW", 1920.0f);
                node->mMetaData->Set(2, "AspectH", 1080.0f);
            } else {
                node->mMetaData->Set(1, "AspectW", 1920.0);
                node->mMetaData->Set(2, "AspectH", 1080.0);
            }
        }
        auto const model = makeScene({}, makeNode("root", {}, {node}));
        aiCamera* const camera = makeCamera("shot");
        camera->mHorizontalFOV = c.fov;
        camera->mAspect = c.aspect;
        addCameras(*model, {camera});
        fresh();
        if (c.modelValues) {
            phase->aspectWidth = 640;
            phase->aspectHeight = 480;
            phase->filmWidth = 24;
            phase->filmHeight = 16;
            phase->focalLength = 85;
            phase->hasAspectWidth = phase->hasAspectHeight = phase->hasFilmWidth = phase->hasFilmHeight =
                phase->hasFocalLength = true;
        }
        tq_test::LogCapture log;
        run(*model);
        std::vector<Rig> const made = rigs();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].resolution(), c.resolution);
        EXPECT_NEAR(made[0].filmSize()[0], c.film[0], 1e-9);
        EXPECT_NEAR(made[0].filmSize()[1], c.film[1], 1e-9);
        EXPECT_NEAR(made[0].focalLength(), c.focal, 1e-9);
        EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
    }
}

// A camera's own entries that are no usable image side are left out or
// clamped, and say so.
TEST_F(CameraImport, TheCamerasOwnEntriesAreCheckedBeforeTheyReachTheRig)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Case {
        float w, h;
        bool used;
        Vec2d resolution;
        char const* warning;
    };
    Case const cases[] = {
        {1e9f, 1080, true, {limits::maxResolution, 1080}, "is out of range; it is clamped to 16384."},
        {1920, 4, true, {1920, limits::minResolution}, "is out of range; it is clamped to 32."},
        {nan, 1080, false, {}, "is not a finite positive number; it is ignored."},
        {1920, -1080, false, {}, "is not a finite positive number; it is ignored."},
        {0, 1080, false, {}, "is not a finite positive number; it is ignored."},
        {1920, inf, false, {}, "is not a finite positive number; it is ignored."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        aiNode* const node = makeNode("shot");
        node->mMetaData = aiMetadata::Alloc(2);
        node->mMetaData->Set(0, "AspectW", c.w);
        node->mMetaData->Set(1, "AspectH", c.h);
        auto const model = makeScene({}, makeNode("root", {}, {node}));
        addCameras(*model, {makeCamera("shot")});
        fresh();
        Vec2d const typeResolution = scene.createNode(String("camera"), String(), String())[String("resolution")].asVec2();
        tq_test::LogCapture log;
        run(*model);
        std::vector<Rig> const made = rigs();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].resolution(), c.used ? c.resolution : typeResolution);
        EXPECT_EQ(made[0].filmSize() == (Vec2d{36, 24}), c.used);
        EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
        EXPECT_TRUE(log.contains(c.warning)) << log.dump();
        EXPECT_TRUE(log.contains("of camera 'shot'")) << log.dump();
    }
}

// The model-wide values: damaged ones count as absent, ones past what the
// inputs accept are fitted in; every such value says so once.
TEST_F(CameraImport, TheModelsCameraValuesAreCheckedWhenRead)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        char const* key;
        float value;
        bool kept;
        double expected;
    };
    Case const cases[] = {
        {"FilmWidth", 0.0001f, true, limits::minFilmSize},
        {"FilmHeight", 1e30f, true, double(1e30f)},
        {"AspectWidth", 50000.0f, true, limits::maxResolution},
        {"AspectHeight", -480.0f, false, 0},
        {"FocalLength", 1e6f, true, limits::maxFocalLength},
        {"FocalLength", 0.5f, true, limits::minFocalLength},
        {"FocusDistance", 0.0f, false, 0},
        {"FocusDistance", nan, false, 0},
        {"FocusDistance", 12.5f, true, 12.5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
        fresh();
        std::unique_ptr<aiMetadata> md(aiMetadata::Alloc(1));
        md->Set(0, c.key, c.value);
        tq_test::LogCapture log;
        phase->readMetadata(md.get());
        std::string const key = c.key;
        auto const [value, has] = key == "FilmWidth"      ? std::pair{phase->filmWidth, phase->hasFilmWidth}
                                  : key == "FilmHeight"   ? std::pair{phase->filmHeight, phase->hasFilmHeight}
                                  : key == "AspectWidth"  ? std::pair{phase->aspectWidth, phase->hasAspectWidth}
                                  : key == "AspectHeight" ? std::pair{phase->aspectHeight, phase->hasAspectHeight}
                                  : key == "FocalLength"  ? std::pair{phase->focalLength, phase->hasFocalLength}
                                                          : std::pair{phase->focusDistance, phase->hasFocusDistance};
        EXPECT_EQ(has, c.kept);
        if (c.kept) {
            EXPECT_EQ(value, static_cast<float>(c.expected));
        }
        bool const inRange = c.kept && static_cast<double>(c.value) == c.expected;
        EXPECT_EQ(log.count(LogType::Warning), inRange ? 0u : 1u) << log.dump();
        if (!inRange) {
            EXPECT_TRUE(log.contains(std::string("The camera value ") + c.key)) << log.dump();
        }
    }
}

// The limits the values are fitted into are those of the inputs they reach.
TEST_F(CameraImport, TheLimitsAreThoseOfTheNodeDefinitions)
{
    Node lens = scene.createNode(String("thinLens"), String(), String());
    Input const focal = lens[String("steps")][0ull][String("focalLen")];
    Node sensor = scene.createNode(String("sensor"), String(), String());
    Input const size = sensor[String("size")];
    double lo = 0;
    double hi = 0;
    ASSERT_TRUE(focal.get() && focal.get()->hardMinReal(lo) && focal.get()->hardMaxReal(hi));
    EXPECT_EQ(lo, limits::minFocalLength);
    EXPECT_EQ(hi, limits::maxFocalLength);
    tq::math::Vec2d film{};
    ASSERT_TRUE(size.get() && size.get()->hardMinVec2(film));
    EXPECT_EQ(film.x(), limits::minFilmSize);
    // The importer's own image limit lies inside what a camera accepts.
    Node camera = scene.createNode(String("camera"), String(), String());
    tq::math::Vec2d lowest{};
    ASSERT_TRUE(camera[String("resolution")].get()->hardMinVec2(lowest));
    EXPECT_EQ(lowest.x(), limits::minResolution);
}

// Assimp's 3DS reader gives the record's lens as a field of view in degrees
// and its up as the file's y turned by the bank, though 3DS files are z up;
// with a keyframer the node places the camera and the record's position
// would be added to it again.
TEST(ThreeDsCamera, TheRecordIsReadAsTheFileMeansIt)
{
    double const pi = std::acos(-1.0);
    aiVector3D const look(-0.393919f, 0.919145f, 0.0f); // towards the box, level
    struct Case {
        char const* what;
        double bankDegrees; // the record's bank, applied to y as Assimp does
        bool nodePlacesIt;
        aiVector3D up; // what the camera's up must come to
        aiVector3D position;
    };
    // Banked, the file's z turns about the view as far as the bank turned y.
    aiVector3D const zBanked = aiQuaternion(look, static_cast<ai_real>(pi / 2)).GetMatrix() * aiVector3D(0, 0, 1);
    ASSERT_NEAR(zBanked.z, 0.0, 1e-6);
    Case const cases[] = {
        {"level, bare", 0, false, {0, 0, 1}, {3, -7, 1}},
        {"level, placed by its node", 0, true, {0, 0, 1}, {0, 0, 0}},
        {"banked a quarter turn", 90, false, zBanked, {3, -7, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        aiCamera camera;
        camera.mPosition = aiVector3D(3, -7, 1);
        camera.mLookAt = look;
        aiQuaternion const bank(look, static_cast<ai_real>(c.bankDegrees * pi / 180));
        camera.mUp = bank.GetMatrix() * aiVector3D(0, 1, 0);
        camera.mHorizontalFOV = static_cast<ai_real>(50.0 * pi / 180); // a 50 mm lens, read as degrees
        aiCamera const meant = tq::quelt_sdk::threeDsCameraAsMeant(camera, c.nodePlacesIt);
        EXPECT_NEAR(meant.mHorizontalFOV, 2 * std::atan(18.0 / 50.0), 1e-6);
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_NEAR(meant.mUp[i], c.up[i], 1e-5) << i;
            EXPECT_NEAR(meant.mPosition[i], c.position[i], 1e-6) << i;
            EXPECT_EQ(meant.mLookAt[i], look[i]) << i;
        }
    }
}

// Collada's orthographic cameras by the node that shows them, their view as
// wide as twice the magnification the exporters write across the wider
// side; perspective cameras, markup that is no element, and cameras no
// node shows give none.
// How a camera's field of view is meant comes from its own attribute, else
// from the file's camera template, in text and binary files alike: the text
// file's template says vertical (2) and its camera gives its film ratio
// over the template's; Blender's binary file's template says 2 too, its
// camera 3.
TEST(FbxApertures, TheCameraOverTheTemplateInTextAndBinaryFiles)
{
    struct Case {
        char const* file;
        int mode;
        double filmAspect;
    };
    for (Case const& c : {Case{"tallbox_vfov.fbx", 2, 1.5}, Case{"tallbox.fbx", 3, 1.5}}) {
        SCOPED_TRACE(c.file);
        tq::quelt_sdk::FbxCameraFacts facts;
        EXPECT_TRUE(tq::quelt_sdk::readFbxLinks(std::string(QUELT_TEST_DATA_DIR) + "/models/" + c.file, &facts).read);
        ASSERT_EQ(facts.apertures.size(), 1u);
        auto const& [name, aperture] = *facts.apertures.begin();
        EXPECT_EQ(aperture.mode, c.mode) << name;
        EXPECT_NEAR(aperture.filmAspect, c.filmAspect, 1e-3) << name;
    }
}

TEST(OrthographicCameras, ColladaCamerasAreFoundThroughTheirNodes)
{
    auto camera = [](char const* id, char const* optics) {
        return std::string("<camera id=\"") + id + "\" name=\"c\"><optics><technique_common>" + optics +
               "</technique_common></optics></camera>";
    };
    std::string const flat = "<orthographic><xmag sid=\"xmag\">1.5</xmag><aspect_ratio>1.5</aspect_ratio>"
                             "<znear>0.1</znear></orthographic>";
    std::string const tall = "<orthographic><ymag>2</ymag><aspect_ratio>0.5</aspect_ratio></orthographic>";
    std::string const wide = "<orthographic><ymag>2</ymag><aspect_ratio>1.5</aspect_ratio></orthographic>";
    std::string const lens = "<perspective><xfov>1.5</xfov></perspective>";
    std::string const library = "<library_cameras>" + camera("a", flat.c_str()) + camera("t", tall.c_str()) +
                                camera("w", wide.c_str()) + camera("p", lens.c_str()) + "</library_cameras>";
    auto node = [](char const* id, char const* name, char const* url) {
        return std::string("<node id=\"") + id + "\" name=\"" + name + "\"><matrix>1 0 0 0</matrix>" +
               "<instance_camera url=\"#" + url + "\"/></node>";
    };
    struct Case {
        char const* what;
        std::string scene;
        std::vector<std::pair<std::string, double>> expected;
    };
    Case const cases[] = {
        {"by id and name", node("view", "Front", "a"), {{"view", 3.0}, {"Front", 3.0}}},
        {"only the height, taller than wide", node("t", "t", "t"), {{"t", 4.0}}},
        {"only the height, wider than tall", node("w", "w", "w"), {{"w", 6.0}}},
        {"perspective", node("p", "p", "p"), {}},
        {"nested in a parent node", "<node id=\"rig\">" + node("n", "n", "a") + "</node>", {{"n", 3.0}}},
        {"an unknown camera", node("u", "u", "missing"), {}},
        {"in a comment", "<!-- " + node("c", "c", "a") + " -->", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const text = "<?xml version=\"1.0\"?><COLLADA>" + library + "<library_visual_scenes>" + c.scene +
                                 "</library_visual_scenes></COLLADA>";
        auto const found = tq::quelt_sdk::colladaExtras(text).orthographicCameras;
        EXPECT_EQ(found.size(), c.expected.size());
        for (auto const& [name, width] : c.expected) {
            auto const at = found.find(name);
            ASSERT_NE(at, found.end()) << name;
            EXPECT_DOUBLE_EQ(at->second, width) << name;
        }
    }
}

// An FBX file's global settings name the camera it was saved looking
// through; when that is one of the file's cameras its rig comes first, so
// the scene looks through it. A modeller's own view ("Producer Perspective",
// which Blender always writes) or no setting leaves the file's order.
TEST_F(CameraImport, AnFbxFilesDefaultCameraComesFirst)
{
    using import_test::FbxRecord;
    using import_test::fbxString;
    auto file = [](char const* name) {
        std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
        import_test::appendRaw(out, std::uint32_t{7400});
        std::vector<FbxRecord> properties;
        if (name)
            properties.push_back(FbxRecord{"P",
                                           fbxString("DefaultCamera") + fbxString("KString") + fbxString("") +
                                               fbxString("") + fbxString(name),
                                           {}});
        import_test::appendRecord(out, FbxRecord{"GlobalSettings", "", {FbxRecord{"Properties70", "", properties}}},
                                  false);
        out.append(13, '\0');
        return out;
    };
    struct Case {
        char const* what;
        char const* defaultCamera; // null: no setting
        char const* first;
    };
    Case const cases[] = {
        {"the second camera", "Side", "Side"},
        {"named as a model", "Model::Side", "Side"},
        {"the modeller's view", "Producer Perspective", "Front"},
        {"no setting", nullptr, "Front"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(folder / "model.fbx", std::ios::binary | std::ios::trunc);
            std::string const bytes = file(c.defaultCamera);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        auto const model = makeScene({}, makeNode("root", {}, {makeNode("Front"), makeNode("Side")}));
        addCameras(*model, {makeCamera("Front"), makeCamera("Side")});
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        fresh();
        run(*model);
        std::vector<Rig> const made = rigs();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].camera.displayName(), String(c.first));
    }
}

} // namespace

