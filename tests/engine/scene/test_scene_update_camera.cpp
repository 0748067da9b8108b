// The camera step: which cameras can render, which engine camera class each
// lens selects, and the camera-move shortcut.

#include "tests/engine/update_fixture.h"
#include "tests/support/log_capture.h"

#include "quelt_sdk/scene/scene.h"

#include <cmath>
#include <limits>
#include <string>

namespace update_test {
namespace {

using tq::LogType;
using tq::quelt::UpdateFlags;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Records what the camera step hands to the engine camera (a thin-lens
// camera that builds nothing).
class RecordingCamera final : public tq::quelt::CameraThinLens {
public:
    // Does not call the base class, which is why nothing is built. The path goes into the
    // inherited member, where the tests read it back.
    void onCreate(Path p, bool interactive, bool notPathTracer) override
    {
        ++calls;
        path = p;
        lastInteractive = interactive;
        lastNotPathTracer = notPathTracer;
    }
    int calls = 0;
    bool lastInteractive = false;
    bool lastNotPathTracer = false;
};

class CameraUpdate : public UpdateScene {
public:
    void SetUp() override
    {
        UpdateScene::SetUp();
        cameraNode = makeCamera();
        // The engine gets the host itself and not a clone. Tests can therefore edit host nodes
        // after SetUp and compare node pointers without going through copyOf.
        engine->sdkScene = host;
        flags.camera = true;
    }
    void setResolution(double x, double y)
    {
        ASSERT_TRUE(cameraNode.input(String("resolution")).set(tq::math::Vec2d{x, y}));
        // Reads the value back to make sure the input stored it unchanged; a clamped or rejected
        // value would test something else. NaN is unequal to itself, so it needs the isnan branch.
        tq::math::Vec2d const stored = cameraNode.input(String("resolution")).asVec2();
        ASSERT_TRUE(stored[0] == x || (std::isnan(x) && std::isnan(stored[0]))) << "stored " << stored[0];
        ASSERT_TRUE(stored[1] == y || (std::isnan(y) && std::isnan(stored[1]))) << "stored " << stored[1];
    }
    void setSensorSize(double x, double y)
    {
        ASSERT_TRUE(sensor.input(String("size")).set(tq::math::Vec2d{x, y}));
    }

    UpdateFlags flags{};
};

TEST_F(CameraUpdate, ResolutionAndSensorSizeDecideWhetherTheCameraRenders)
{
    struct Row {
        double width, height;
        double sensorX, sensorY;
        // Holds just the part of the message that varies. The prefix and the minimum are added
        // when the row is checked.
        char const* error; // null: accepted
    };
    std::string const res = "Cannot render camera 'cam' as has resolution ";
    std::string const minRes = " (minimum: 32 x 32).";
    std::string const size = "Cannot render sensor 'film' as it has size ";
    std::string const minSize = " (minimum: 0.001 x 0.001).";
    // Resolutions are rounded before the test against 32: 31.5 becomes 32 and passes, 31.49
    // becomes 31 and is refused, and -31.5 is reported as -32. NaN and 1e300 must be refused and
    // printed as they are. Sensor sizes are not rounded, and exactly 0.001 is still accepted.
    Row const rows[] = {
        {500, 500, 36, 24, nullptr},
        {31.5, 500, 36, 24, nullptr}, // rounds to 32
        {500, 31.5, 36, 24, nullptr},
        {31.49, 500, 36, 24, "31 x 500"},
        {500, 31.49, 36, 24, "500 x 31"},
        {0, 500, 36, 24, "0 x 500"},
        {-40, 500, 36, 24, "-40 x 500"},
        {-31.5, 500, 36, 24, "-32 x 500"},
        {nan, 500, 36, 24, "nan x 500"},
        {500, 1e300, 36, 24, "500 x 1e+300"},
        {-1e300, 500, 36, 24, "-1e+300 x 500"},
        {500, 500, 0.0005, 24, "0.000500 x 24.000000"},
        {500, 500, 36, 0.0005, "36.000000 x 0.000500"},
        {500, 500, nan, 24, "nan x 24.000000"},
        {500, 500, 36, -1, "36.000000 x -1.000000"},
        {500, 500, 0.001, 0.001, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + ", sensor " +
                     std::to_string(row.sensorX) + " x " + std::to_string(row.sensorY));
        setResolution(row.width, row.height);
        setSensorSize(row.sensorX, row.sensorY);
        // Starting from the other class makes both outcomes visible, as an accepted row has to
        // switch to the thin-lens camera.
        engine->camera = &engine->thickLensCamera; // a refusal leaves it alone
        tq_test::LogCapture log;
        bool const ok = engine->updateSdkSceneCamera(flags);
        EXPECT_EQ(ok, row.error == nullptr);
        if (row.error == nullptr) {
            EXPECT_EQ(engine->camera, &engine->thinLensCamera);
            EXPECT_FALSE(log.hasPrefix(LogType::Error, "Cannot render")) << log.all();
            continue;
        }
        EXPECT_EQ(engine->camera, &engine->thickLensCamera);
        // Tells which message to expect by the sensor size. A new row for a refused sensor must
        // therefore not use 36 x 24, and a new row for a refused resolution must.
        bool const resolutionRow = row.sensorX == 36 && row.sensorY == 24;
        std::string const expected =
            resolutionRow ? res + row.error + minRes : size + row.error + minSize;
        EXPECT_TRUE(log.has(LogType::Error, expected)) << log.all();
        // Later code can thus find the active camera's node even after a refusal.
        EXPECT_EQ(engine->cameraNode.get(), cameraNode.get()); // cached even on failure
    }
}

TEST_F(CameraUpdate, LensTypeChoosesTheEngineCamera)
{
    struct Row {
        char const* lensType;
        bool thick;
    };
    // Both thick lens types share one engine camera class.
    Row const rows[] = {{"thinLens", false}, {"thickLens", true}, {"fisheyeThickLens", true}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.lensType);
        // The rows share one host, so each lens gets a node name of its own.
        Node const l = make(row.lensType, (std::string("l_") + row.lensType).c_str());
        ASSERT_TRUE(cameraNode.input(String("lens")).set(l));
        ASSERT_TRUE(engine->updateSdkSceneCamera(flags));
        // The cast gives both branches of the conditional a common pointer type, since the two
        // cameras are of different classes.
        EXPECT_EQ(engine->camera,
                  row.thick ? static_cast<tq::quelt::Camera*>(&engine->thickLensCamera) : &engine->thinLensCamera);
        EXPECT_EQ(engine->cameraPath.leaf().get(), cameraNode.get());
    }
}

TEST_F(CameraUpdate, MissingPartsAreRefusedByName)
{
    struct Row {
        char const* what;
        // A plain function pointer is enough because the lambdas capture nothing. They reach the
        // scene through the fixture passed in.
        void (*breakIt)(CameraUpdate&);
        char const* error;
    };
    Row const rows[] = {
        {"no lens", [](CameraUpdate& t) { ASSERT_TRUE(t.cameraNode.input(String("lens")).set(Node())); },
         "Cannot render with camera 'cam' as it has no lens."},
        {"no sensor", [](CameraUpdate& t) { ASSERT_TRUE(t.cameraNode.input(String("sensor")).set(Node())); },
         "Cannot render with camera 'cam' as it has no sensor."},
        {"no transform holds it",
         [](CameraUpdate& t) {
             // Created without a parent and then made the active camera, so it is found but no
             // path from the world leads to it.
             Node const loose = t.make("camera", "loose");
             t.setSetting("camera", loose);
         },
         "No parent xform found for the current camera 'loose'."},
        {"no camera",
         [](CameraUpdate& t) { ASSERT_TRUE(t.host.settings(true).input(String("camera")).set(Node())); },
         "No active camera found in the scene."},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // Also needed because each row damages the scene: the missing lens of the first row would
        // otherwise hide the later errors.
        SetUp(); // a fresh host for each row
        row.breakIt(*this);
        tq_test::LogCapture log;
        EXPECT_FALSE(engine->updateSdkSceneCamera(flags));
        EXPECT_TRUE(log.has(LogType::Error, row.error)) << log.all();
        EXPECT_EQ(engine->camera, &engine->thinLensCamera);
    }
}

// A scene whose path to the camera ends at another camera, as a scene whose
// graph and settings disagree would give.
class DecoyScene final : public tq::quelt_sdk::impl::Scene {
public:
    // Swaps the node just when the active camera is asked for and a decoy is set. Other lookups
    // get their true path.
    tq::quelt_sdk::interfaces::IPath* firstPathToNode(tq::quelt_sdk::interfaces::INode* node,
                                                      bool cull) const override
    {
        return Scene::firstPathToNode(node == camera() && decoy != nullptr ? decoy : node, cull);
    }
    // Borrowed. The test's own handle keeps the node alive while the scene refers to it.
    tq::quelt_sdk::interfaces::INode* decoy = nullptr;
};

TEST_F(CameraUpdate, PathToAnotherCameraIsRefused)
{
    auto* decoyScene = new DecoyScene();
    host = Scene(decoyScene);
    // This scene replaces the one SetUp prepared, so its definitions have to be loaded again
    // before nodes can be created.
    ASSERT_TRUE(host.loadDefs(String("load-core-nodes-only")));
    ASSERT_TRUE(host.parseDefs(String(readFile(QUELT_TEST_DATA_DIR "/qnd/update.qnd").c_str())));
    cameraNode = makeCamera();
    Node const other = place("camera", "other");
    // Set after both cameras are in place, so building the scene still uses true paths.
    decoyScene->decoy = other.get();
    // SetUp pointed the engine at the earlier host, which has been replaced since.
    engine->sdkScene = host;

    tq_test::LogCapture log;
    EXPECT_FALSE(engine->updateSdkSceneCamera(flags));
    EXPECT_TRUE(log.has(LogType::Error, "Camera path refers to the wrong camera (expected 'cam', found 'other')"))
        << log.all();
}

TEST_F(CameraUpdate, CameraMoveSkipsTheChecksAndKeepsTheClass)
{
    setResolution(0, 0); // would be refused by the full checks
    // Lives on the stack while the engine holds a plain pointer to it, so the engine must be given
    // another camera before the test ends.
    RecordingCamera recording;
    engine->camera = &recording;
    engine->interactiveMode = true;
    // onCreate receives the opposite of this value, so false here must arrive as notPathTracer
    // being true.
    engine->rireriBased = false;

    UpdateFlags move{};
    move.cameraXform = true;
    // Succeeds in spite of the 0 x 0 resolution, which shows that a lone camera move skips the
    // checks.
    ASSERT_TRUE(engine->updateSdkSceneCamera(move));
    EXPECT_EQ(engine->camera, &recording);
    EXPECT_EQ(recording.calls, 1);
    EXPECT_EQ(recording.path.leaf().get(), cameraNode.get());
    EXPECT_TRUE(recording.lastInteractive);
    EXPECT_TRUE(recording.lastNotPathTracer);

    // Both camera flags, or a camera move among other changes, check in full.
    UpdateFlags both{};
    both.camera = true;
    both.cameraXform = true;
    UpdateFlags moveAndMore{};
    moveAndMore.cameraXform = true;
    moveAndMore.lights = true;
    for (UpdateFlags* f : {&both, &moveAndMore}) {
        tq_test::LogCapture log;
        EXPECT_FALSE(engine->updateSdkSceneCamera(*f));
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Cannot render camera 'cam' as has resolution 0 x 0"));
        EXPECT_EQ(engine->camera, &recording);
    }
    // The refusals came before onCreate, so the count is still the one from the camera move.
    EXPECT_EQ(recording.calls, 1);
    // Points the engine back at its own camera before the recording one goes out of scope.
    engine->camera = &engine->thinLensCamera;
}

} // namespace
} // namespace update_test
