// The SDK engine: observers, scene loading, failed starts and their event
// sequences, callbacks that stop or start the engine, pass-image delivery,
// the file watcher on real files, and the scene snapshot and dirty marks.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"

#include "tests/support/gate.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using tq_test::LogCapture;
using SdkEngineImpl = tq::quelt_sdk::impl::Engine;

// Records every event as one line of text.
struct Recorder : EngineObserver {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, math::RgbT<float>>> images;

    void add(std::string text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(text));
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    void onSceneLoaded(Scene) override { add("loaded"); }
    void onSceneUnloading(Scene) override { add("unloading"); }
    void onStarting() override { add("starting"); }
    void onError(String pass, String message) override
    {
        add(std::string("error(") + pass.buf() + "|" + message.buf() + ")");
    }
    void onEnd(String pass) override { add(std::string("end(") + pass.buf() + ")"); }
    void onImage(String pass, Image image) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        images.push_back({pass.buf(), image.rgbf()[0]});
        events.push_back(std::string("image(") + pass.buf() + " " + std::to_string(image.width()) + "x" +
                         std::to_string(image.height()) + ")");
    }
};

SdkEngineImpl* implOf(Engine const& engine)
{
    return static_cast<SdkEngineImpl*>(engine.get());
}

// A solid image of one value, owned by the test.
struct TestImage {
    std::vector<math::RgbaT<unsigned char>> rgba8;
    std::vector<math::RgbT<float>> rgbf;
    Image image;
    TestImage(unsigned w, unsigned h, float value)
        : rgba8(std::size_t(w) * h), rgbf(std::size_t(w) * h, math::RgbT<float>{value, value, value}),
          image(w, h, math::RegionT<int>{}, rgba8.data(), rgbf.data())
    {
    }
};

// Everything posted so far has been delivered: what the observers hold now
// is all they will get for it.
void awaitDelivery(SdkEngineImpl* e)
{
    ASSERT_TRUE(e->waitForImageDelivery(tq_test::kEventLimit)) << "the image timer did not run";
}

TEST(SdkEngine, ObserverSubscriptionRules)
{
    Engine engine;
    Recorder a;
    Recorder b;
    EXPECT_FALSE(engine.subscribe(nullptr));
    EXPECT_TRUE(engine.subscribe(&a));
    EXPECT_FALSE(engine.subscribe(&a));
    EXPECT_FALSE(engine.unsubscribe(&b));
    EXPECT_TRUE(engine.subscribe(&b));
    EXPECT_TRUE(engine.unsubscribe(&a));
    EXPECT_TRUE(engine.unsubscribeAll());
    EXPECT_FALSE(engine.unsubscribeAll());
    EXPECT_FALSE(engine.fileWatcherEnabled());
    EXPECT_FALSE(engine.running());
    EXPECT_FALSE(engine.paused());
    // Resuming what was never paused changes nothing.
    EXPECT_FALSE(engine.resume());
}

TEST(SdkEngine, LoadingScenesSendsTheirEvents)
{
    Engine engine;
    Recorder recorder;
    engine.subscribe(&recorder);

    // Its own scene again: nothing happens.
    EXPECT_TRUE(engine.loadScene(engine.scene()));
    EXPECT_TRUE(recorder.snapshot().empty());

    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    EXPECT_TRUE(engine.loadScene(scene));
    EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"unloading", "loaded"}));
    EXPECT_TRUE(engine.scene() == scene);

    // A file: written by the scene, read into a new one.
    tq_test::TempDir const tmp("load");
    std::filesystem::path const file = tmp.file("scene.qsa");
    ASSERT_TRUE(scene.write(String(file.c_str()), nullptr));
    recorder.events.clear();
    EXPECT_TRUE(engine.loadScene(String(file.c_str()), nullptr));
    EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"unloading", "loaded"}));
    EXPECT_FALSE(engine.scene() == scene);

    // A file that cannot be read unloads nothing: the engine keeps the scene
    // it had, and says nothing of a load.
    Scene const kept = engine.scene();
    recorder.events.clear();
    LogCapture log;
    EXPECT_FALSE(engine.loadScene(String((file.parent_path() / "missing.qsa").c_str()), nullptr));
    EXPECT_TRUE(recorder.snapshot().empty()) << ::testing::PrintToString(recorder.snapshot());
    EXPECT_TRUE(engine.scene() == kept);
    EXPECT_FALSE(engine.running());
}

// loadScene(Scene) copies the scene for rendering at once; the start that
// follows renders from that copy unless the host scene changed in between,
// observed or not, and every later start copies again, as a render changes
// its copy. (Each old copy is held here, so a new one cannot take its place
// in memory.)
TEST(SdkEngine, AHandedOverSceneIsCopiedOncePerRender)
{
    Engine engine;
    SdkEngineImpl* e = implOf(engine);
    auto copy = [e] { return e->queltScene()->sdkScene; };
    LogCapture log;

    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    ASSERT_TRUE(engine.loadScene(scene));
    Scene const loaded = copy();
    ASSERT_FALSE(loaded == scene);
    engine.start();
    EXPECT_TRUE(copy() == loaded) << "the start copied the scene again";
    engine.start();
    EXPECT_FALSE(copy() == loaded) << "a second start rendered from a used copy";

    struct Edit {
        char const* what;
        std::function<void(Scene&)> apply;
    };
    Edit const edits[] = {
        {"a new node", [](Scene& s) { s.createNode(String("xform"), String("added"), String()); }},
        {"an edit with events off",
         [](Scene& s) {
             Scene::DisableEvents const quiet(s);
             s.createNode(String("xform"), String("quiet"), String());
         }},
    };
    for (Edit const& edit : edits) {
        SCOPED_TRACE(edit.what);
        Scene host;
        ASSERT_TRUE(host.loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(engine.loadScene(host));
        Scene const before = copy();
        edit.apply(host);
        engine.start();
        EXPECT_FALSE(copy() == before) << "the copy missed the host's edit";
    }
}

TEST(SdkEngine, StartWithUnresolvedInputPathsFailsWithItsEvents)
{
    Engine engine;
    Recorder recorder;
    Scene scene = engine.scene();
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    Node path = scene.createNode(String("inputPath"), String("texture"), String());
    ASSERT_FALSE(path.isNull());
    ASSERT_TRUE(path.findInput(String("file")).set(String("/no/such/folder/texture.png")));
    engine.subscribe(&recorder);

    LogCapture log;
    EXPECT_FALSE(engine.start());
    EXPECT_EQ(recorder.snapshot(),
              (std::vector<std::string>{"starting",
                                        "error(|Cannot render: failed to resolve one or more input paths.)",
                                        "end()"}));
    EXPECT_FALSE(engine.running());
}

TEST(SdkEngine, ReRenderNeedsARunningEngine)
{
    Engine engine;
    LogCapture log;
    EXPECT_FALSE(engine.reRender(String("beauty")));
    EXPECT_TRUE(log.contains("Cannot re-render: engine is not enabled."));
}

// An observer that calls back into the engine from inside a callback.
struct Reentrant : EngineObserver {
    Engine engine;
    std::atomic<int> stops{0};
    std::atomic<int> starts{0};
    std::atomic<bool> startResult{true};
    explicit Reentrant(Engine e) : engine(std::move(e)) {}
    void onImage(String, Image) override
    {
        engine.stop(true, false);
        ++stops;
    }
    void onEnd(String) override
    {
        startResult = engine.start();
        ++starts;
    }
};

TEST(SdkEngine, CallbacksMayStopButNotStart)
{
    Engine engine;
    Reentrant observer(engine);
    engine.subscribe(&observer);
    SdkEngineImpl* e = implOf(engine);

    // A stop from inside onImage passes the request on without waiting.
    TestImage image(4, 4, 0.5f);
    e->onImage(String("beauty"), image.image);
    awaitDelivery(e);
    EXPECT_EQ(observer.stops.load(), 1);

    // A start from inside onEnd fails at once instead of joining its own thread.
    LogCapture log;
    e->onEnd(String("beauty"));
    EXPECT_EQ(observer.starts.load(), 1);
    EXPECT_FALSE(observer.startResult.load());
    EXPECT_TRUE(log.contains("from inside an engine observer callback"));
    engine.unsubscribeAll();
}

TEST(SdkEngine, ImagesReachObserversNewestFirstAndAllPassesTogether)
{
    Engine engine;
    Recorder recorder;
    engine.subscribe(&recorder);
    SdkEngineImpl* e = implOf(engine);

    // Invalid images change nothing.
    e->onImage(String("beauty"), Image());
    EXPECT_EQ(e->imagesChanged.load(), 0);

    // Hold the delivery so both posts land in one interval.
    {
        std::lock_guard<std::recursive_mutex> hold(e->imageDeliveryMutex);
        TestImage first(4, 2, 0.25f);
        TestImage second(4, 2, 0.75f);
        e->onImage(String("beauty"), first.image);
        e->onImage(String("beauty"), second.image);
    }
    awaitDelivery(e);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_EQ(recorder.images.size(), 1u);
        EXPECT_EQ(recorder.images[0].first, "beauty");
        EXPECT_FLOAT_EQ(recorder.images[0].second[0], 0.75f);
        recorder.images.clear();
        recorder.events.clear();
    }

    // A new pass and a resized beauty image: the next delivery sends every pass.
    {
        std::lock_guard<std::recursive_mutex> hold(e->imageDeliveryMutex);
        TestImage depth(2, 2, 3.0f);
        TestImage bigger(8, 4, 0.5f);
        e->onImage(String("depth"), depth.image);
        e->onImage(String("beauty"), bigger.image);
    }
    awaitDelivery(e);
    auto events = recorder.snapshot();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"image(beauty 8x4)", "image(depth 2x2)"}));

    // Cleared: nothing is delivered until a new image arrives.
    e->clearImages();
    recorder.events.clear();
    awaitDelivery(e);
    EXPECT_TRUE(recorder.snapshot().empty());
    engine.unsubscribeAll();
}

// An interactive edit stops the render and restarts it: what the stopped
// render posted but the timer had not handed out yet must not reach a host
// after the restart, neither as itself nor as the stored image sent again.
TEST(SdkEngine, ImagesOfAStoppedRenderAreNotHandedOutAfterItsRestart)
{
    Engine engine;
    Recorder recorder;
    engine.subscribe(&recorder);
    SdkEngineImpl* e = implOf(engine);

    TestImage before(4, 2, 0.25f);
    e->onImage(String("beauty"), before.image);
    awaitDelivery(e);
    {
        std::lock_guard<std::recursive_mutex> hold(e->imageDeliveryMutex);
        TestImage late(4, 2, 0.5f);
        e->onImage(String("beauty"), late.image);
        e->dropUndeliveredImages();
        EXPECT_EQ(e->imagesChanged.load(), 0);
    }
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.images.clear();
        recorder.events.clear();
    }
    awaitDelivery(e);
    EXPECT_TRUE(recorder.snapshot().empty());

    TestImage after(4, 2, 0.75f);
    e->onImage(String("beauty"), after.image);
    awaitDelivery(e);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_EQ(recorder.images.size(), 1u);
        EXPECT_FLOAT_EQ(recorder.images[0].second[0], 0.75f);
    }
    engine.unsubscribeAll();
}

TEST(SdkEngine, UnusedPassImagesAreDropped)
{
    Engine engine;
    SdkEngineImpl* e = implOf(engine);
    Scene scene = engine.scene();
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    Node beauty = scene.createNode(String("beautyPass"), String("beauty"), String());
    ASSERT_TRUE(scene.settings(true).findInput(String("beautyPass")).set(beauty));

    {
        std::lock_guard<std::recursive_mutex> hold(e->imageDeliveryMutex);
        TestImage a(2, 2, 1.0f);
        TestImage b(2, 2, 1.0f);
        e->onImage(String("beauty"), a.image);
        e->onImage(String("stale"), b.image);
        e->removeUnusedPassImages(scene);
        EXPECT_EQ(e->imagesChanged.load(), 0);
    }
    auto const keys = e->imageSets.keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(std::string(keys[0].buf()), "beauty");
}

TEST(SdkEngine, NoObserverIsCalledOnceDestructionBegan)
{
    struct Counting : EngineObserver {
        std::atomic<bool> engineGone{false};
        std::atomic<int> late{0};
        tq_test::Gate imageSeen;
        tq_test::Gate statusSeen;
        void onImage(String, Image) override
        {
            imageSeen.open();
            if (engineGone)
                ++late;
        }
        void onStatus(String, String) override
        {
            statusSeen.open();
            if (engineGone)
                ++late;
        }
    } observer;
    std::atomic<bool> stop{false};
    std::thread poster;
    {
        Engine engine;
        engine.subscribe(&observer);
        SdkEngineImpl* e = implOf(engine);
        // A solver still notifying while the engine goes away.
        poster = std::thread([e, &stop] {
            TestImage image(16, 16, 1.0f);
            while (!stop) {
                e->onImage(String("beauty"), image.image);
                e->onStatus(String("beauty"), String("busy"));
            }
        });
        // Both kinds of notification are under way, the images on the
        // engine's own delivery thread.
        EXPECT_TRUE(observer.statusSeen.wait());
        EXPECT_TRUE(observer.imageSeen.wait());
        e->beginDestruction();
        observer.engineGone = true;
        stop = true;
        poster.join();
    }
    EXPECT_EQ(observer.late.load(), 0);
}

TEST(SdkEngine, HandedOverSceneKeepsTheHostsObservers)
{
    struct HostObserver : SceneObserver {
        int added = 0;
        void onNodeAdded(Node) override { ++added; }
        void onNodeRemoved(Node) override {}
        void onInputAdded(Input) override {}
        void onInputRemoved(Input) override {}
        void onInputChanged(Input) override {}
        void onInputConnected(Input) override {}
        void onBeginEventGroup() override {}
        void onEndEventGroup() override {}
        void onBeginUndoGroup() override {}
        void onEndUndoGroup() override {}
    } host;
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    scene.subscribe(&host);
    {
        Engine engine;
        ASSERT_TRUE(engine.loadScene(scene));
    }
    scene.createNode(String("xform"), String(), String());
    EXPECT_EQ(host.added, 1);
    scene.unsubscribe(&host);
}

// ---- File watcher ------------------------------------------------------------------

void touch(std::filesystem::path const& file, long seconds, long nanoseconds)
{
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class FileWatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tmp.path();
        file = dir / "texture.png";
        std::ofstream(file) << "x";
        touch(file, 1700000000, 0);
        e = implOf(engine);
        scene = engine.scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
    Node watched(std::string const& text)
    {
        // The whole spelling in "file", and no extension of the type's own.
        Node node = scene.createNode(String("inputPath"), String(), String());
        EXPECT_TRUE(node.findInput(String("file")).set(String(text.c_str())));
        EXPECT_TRUE(node.findInput(String("ext")).set(String()));
        return node;
    }

    tq_test::TempDir tmp{"watch"};
    Engine engine;
    SdkEngineImpl* e = nullptr;
    Scene scene;
    std::filesystem::path dir;
    std::filesystem::path file;
};

TEST_F(FileWatcher, SubSecondWritesAreSeenOncePerWrite)
{
    NodeVector nodes;
    nodes.push_back(watched(file.string()));
    e->watchNodes(nodes);
    ASSERT_EQ(e->watchedPaths.size(), 1u);

    // Same second, later nanoseconds: a whole-second clock would miss it.
    touch(file, 1700000000, 500000000);
    e->fswCheckDisk(true);
    EXPECT_EQ(e->fileChanges.load(), 1);
    EXPECT_EQ(e->changedPaths.size(), 1u);
    e->fswCheckDisk(true);
    EXPECT_EQ(e->fileChanges.load(), 1);
    touch(file, 1700000000, 700000000);
    e->fswCheckDisk(true);
    EXPECT_EQ(e->fileChanges.load(), 2);
    EXPECT_EQ(e->changedPaths.size(), 1u);
}

TEST_F(FileWatcher, OneEntryPerFileWhateverTheSpelling)
{
    std::string upper = file.string();
    upper.replace(upper.rfind("texture"), 7, "TEXTURE");
    std::string doubled = file.string();
    doubled.replace(doubled.rfind('/'), 1, "//");
    NodeVector nodes;
    nodes.push_back(watched(file.string()));
    nodes.push_back(watched(upper));
    nodes.push_back(watched(doubled));
    // A node that is not an input path is never watched.
    nodes.push_back(scene.createNode(String("xform"), String(), String()));
    e->watchNodes(nodes);
    EXPECT_EQ(e->watchedNodes.size(), 3u);
    EXPECT_EQ(e->watchedPaths.size(), 1u);
}

TEST_F(FileWatcher, DeletionIsRecordedAndAReappearingFileKeepsTheListBounded)
{
    NodeVector nodes;
    nodes.push_back(watched(file.string()));
    e->watchNodes(nodes);

    std::filesystem::remove(file);
    e->fswCheckDisk(true);
    // Recorded, but a deletion alone renders nothing again.
    EXPECT_EQ(e->fileChanges.load(), 0);
    EXPECT_EQ(e->changedPaths.size(), 1u);
    EXPECT_EQ(e->watchedPaths.size(), 0u);

    // Watched again while missing, then created: it replaces its own entry.
    e->fswSyncFswPaths();
    ASSERT_EQ(e->watchedPaths.size(), 1u);
    std::ofstream(file) << "y";
    for (int i = 0; i < 3; ++i)
        e->fswCheckDisk(true);
    EXPECT_EQ(e->watchedPaths.size(), 1u);
    EXPECT_EQ(e->changedPaths.size(), 1u);
}

// ---- Snapshot and dirty marks ------------------------------------------------------------

TEST(SdkEngineSnapshot, MarksSkipGeometryAndClearChangesEmptiesTheSnapshot)
{
    Engine engine;
    SdkEngineImpl* e = implOf(engine);
    Scene copy = e->queltScene()->sdkScene;
    ASSERT_TRUE(copy.loadDefs(String("load-core-nodes-only")));
    ASSERT_TRUE(copy.parseDefs(String(R"({ "meshLike": { "bases": [ "geometry" ] } })")));
    Node mesh = copy.createNode(String("meshLike"), String("mesh"), String());
    Node xform = copy.createNode(String("xform"), String("group"), String());

    e->markAllDirty();
    EXPECT_TRUE(mesh.dirty(false));
    EXPECT_TRUE(xform.dirty(false));
    e->markAllClean();
    EXPECT_TRUE(mesh.dirty(false));
    EXPECT_FALSE(xform.dirty(false));

    // A scene without scatter nodes: every path, no table.
    e->sceneInfo.rebuild(copy);
    EXPECT_EQ(e->sceneInfo.scatterDependencyNodes.size(), 0u);
    EXPECT_EQ(e->sceneInfo.surfacePathNodes.size(), 0u);
    e->clearChanges();
    EXPECT_EQ(e->sceneInfo.paths.size(), 0u);
}

TEST(SdkEngine, LicenceDocumentAndVersion)
{
    String const text = Engine::thirdPartyLicenseInfo();
    std::string const doc = text.buf();
    EXPECT_EQ(doc.rfind("# Third-party licences\r\n", 0), 0u);
    // The document ships with CR LF line ends; an edit that writes bare line
    // feeds shows here, not only on the first line.
    std::size_t bareLineFeeds = 0;
    for (std::size_t at = doc.find('\n'); at != std::string::npos; at = doc.find('\n', at + 1))
        bareLineFeeds += at == 0 || doc[at - 1] != '\r';
    EXPECT_EQ(bareLineFeeds, 0u);
    EXPECT_NE(doc.find("**Embree**"), std::string::npos);
    EXPECT_EQ(Engine::thirdPartyLicenseInfo().buf(), text.buf());
    EXPECT_GT(Engine::buildDate(), 0u);
}

} // namespace

namespace {

using V3 = tq::math::VecT<3, float>;

TEST(SdkEnginePicking, NearestPointOnAPivotAxis)
{
    using tq::quelt_sdk::impl::nearestAxisParameter;
    // A ray down -z from (0, 0, 5); the axis along x through (-2, 0, 0): the
    // nearest axis point is x = 0, two units along the axis.
    EXPECT_NEAR(nearestAxisParameter(V3{0, 0, 5}, V3{0, 0, -1}, V3{-2, 0, 0}, V3{1, 0, 0}), 2.0f, 1e-6f);
    // An axis of length 2 halves the parameter.
    EXPECT_NEAR(nearestAxisParameter(V3{0, 0, 5}, V3{0, 0, -1}, V3{-2, 0, 0}, V3{2, 0, 0}), 1.0f, 1e-6f);
    // Skew lines: ray along -z at x = 1, axis along y at z = 0 through (0, -3, 0).
    EXPECT_NEAR(nearestAxisParameter(V3{1, 0, 5}, V3{0, 0, -1}, V3{0, -3, 0}, V3{0, 1, 0}), 3.0f, 1e-6f);
    // Parallel axis: 0.
    EXPECT_EQ(nearestAxisParameter(V3{0, 0, 5}, V3{0, 0, -1}, V3{3, 0, 0}, V3{0, 0, 1}), 0.0f);
    // The nearest point lies behind the camera: 0.
    EXPECT_EQ(nearestAxisParameter(V3{0, 0, 5}, V3{0, 0, 1}, V3{-2, 0, 0}, V3{1, 0, 0}), 0.0f);
}

TEST(SdkEnginePicking, NothingPreparedAnswersNothing)
{
    tq::quelt_sdk::Engine engine;
    V3 origin{};
    V3 direction{};
    EXPECT_EQ(engine.pickCameraDistance(10, 10), -1.0f);
    EXPECT_TRUE(engine.pickMaterial(10, 10).isNull());
    EXPECT_TRUE(engine.pickInstance(10, 10).isNull());
    tq::quelt_sdk::Node instance;
    tq::quelt_sdk::Node material;
    tq::String id("unchanged");
    EXPECT_EQ(engine.pickInstanceAndMaterial(instance, material, id, 10, 10), 0u);
    EXPECT_EQ(std::string(id.buf()), "unchanged");
    EXPECT_FALSE(engine.generateRay(origin, direction, 10, 10));
    EXPECT_EQ(engine.projectNearestRayPointToPivotAxis(V3{0, 0, 0}, V3{1, 0, 0}, 10, 10), 0.0f);

    // Ids that name no instance give only the inverted box.
    tq::ds::UInt64Vector ids;
    ids.push_back(12345);
    V3 min{};
    V3 max{};
    engine.instancesBoundingBoxes(min, max, ids);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(min[k], 3.4028235e38f);
        EXPECT_EQ(max[k], -3.4028235e38f);
    }
}

} // namespace
