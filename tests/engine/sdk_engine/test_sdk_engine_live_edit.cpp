// A host editing the scene an interactive render draws, from its own thread
// and within the threading rules: input values, nodes added and removed,
// inputs relinked, the camera switched, the render stopped, paused and
// started again in quick succession, the scene replaced, the engine let go.
// Every step waits for the engine's own events. What must hold throughout:
// each edit restarts the render once and the first image after the restart
// shows the edit; the engine ends each render once; the render copy holds
// no more nodes once added ones are removed again.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"

#include "tests/engine/sdk_engine/buffer_of.h"
#include "tests/engine/sdk_engine/first_step.h"
#include "tests/support/gate.h"
#include "tests/support/temp_dir.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using sdk_engine_test::firstStep;
using SdkEngineImpl = tq::quelt_sdk::impl::Engine;
using tq_test::kEventLimit;

char const* const kBox = QUELT_TEST_DATA_DIR "/../../scenes/cornell-box.qsa";
// A ball and a wall under a sky and a lamp, with nine extra passes.
char const* const kPasses = QUELT_TEST_DATA_DIR "/../../scenes/passes.qsa";

// Rounds of every edit. The sanitizers make each restart tens of times
// dearer; their builds run fewer rounds, each of them whole.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRounds = 2;
#else
constexpr int kRounds = 6;
#endif

// What the engine reports, for a host thread that waits on it. Each image
// is reduced to its mean and tagged with the number of starts seen when it
// arrived.
class Watcher : public EngineObserver {
public:
    void onStart(String) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_starts;
        m_changed.notify_all();
    }
    // An interactive render's passes start again at every restart and never
    // end by themselves: the engine alone says that the render ended, with
    // an end of no pass name.
    void onEnd(String pass) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (pass.isEmpty())
            ++m_renderEnds;
        else
            m_passEnds += std::string(pass.buf()) + " ";
        m_changed.notify_all();
    }
    void onProgress(String, Progress) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_progress;
    }
    void onError(String pass, String message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors += std::string(pass.buf()) + ": " + message.buf() + "\n";
    }
    void onImage(String pass, Image image) override
    {
        if (!image.isValid() || std::string(pass.buf()) != "beauty")
            return;
        double sum = 0;
        unsigned long long const count = image.width() * image.height();
        math::RgbT<float> const* pixels = image.rgbf();
        for (unsigned long long i = 0; i < count; ++i)
            sum += double(pixels[i][0]) + pixels[i][1] + pixels[i][2];
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastMean = count ? sum / double(3 * count) : 0.0;
        m_lastWidth = image.width();
        m_imageStarts = m_starts;
        ++m_images;
        m_changed.notify_all();
    }

    int starts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_starts;
    }
    // The mean of the first image to arrive once `starts` starts were seen.
    bool waitForImageAfter(int starts, double& mean, unsigned long long* width = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        int const seen = m_images;
        if (!m_changed.wait_for(lock, kEventLimit,
                                [&] { return m_images > seen && m_imageStarts >= starts; }))
            return false;
        mean = m_lastMean;
        if (width)
            *width = m_lastWidth;
        return true;
    }
    int progressReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    int renderEnds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_renderEnds;
    }
    std::string passEnds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_passEnds;
    }
    std::string errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_starts = 0;
    int m_images = 0;
    int m_imageStarts = 0;
    double m_lastMean = 0;
    unsigned long long m_lastWidth = 0;
    int m_renderEnds = 0;
    int m_progress = 0;
    std::string m_passEnds;
    std::string m_errors;
};

// A fresh name for every node the host adds.
std::string named(char const* stem, int i)
{
    return std::string(stem) + std::to_string(i);
}

// The Cornell box at 64 x 64 on two threads, rendered interactively by an
// engine the host edits from the test's thread.
class LiveEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        e = static_cast<SdkEngineImpl*>(engine.get());
        engine.subscribe(&watcher);
        ASSERT_TRUE(engine.loadScene(String(kBox), nullptr));
        fitScene();
        engine.enableInteractiveMode();
        int const starts = watcher.starts();
        ASSERT_TRUE(engine.start());
        double mean = 0;
        ASSERT_TRUE(watcher.waitForImageAfter(starts + 1, mean)) << "no first image";
        ASSERT_GT(mean, 0.0);
    }
    void TearDown() override
    {
        if (!engine.isNull())
            engine.unsubscribe(&watcher);
    }

    void fitScene()
    {
        scene = engine.scene();
        Node camera = scene.camera();
        ASSERT_TRUE(camera.findInput(String("resolution")).set(math::Vec2d{64, 64}));
        ASSERT_TRUE(scene.settings(false).findInput(String("threads")).set(2ll));
        ASSERT_TRUE(node("beauty").findInput(String("samplesLimit")).set(1000.0));
    }

    Node node(char const* name) const { return scene.findNode(String(name)); }
    Scene renderCopy() const { return e->queltScene()->sdkScene; }

    // Makes one edit as one batch (in an event group) and waits for the
    // restart it asks for, then for the first image of the restarted render,
    // whose mean it gives. The counts are read before the edit, so that a
    // restart quicker than the wait is not missed.
    double edit(char const* what, std::function<void()> const& change, unsigned long long* width = nullptr)
    {
        std::uint64_t const runs = e->actionRuns.load();
        int const starts = watcher.starts();
        scene.pushEventGroup();
        change();
        scene.popEventGroup();
        if (HasFatalFailure())
            return -1;
        double mean = -1;
        EXPECT_TRUE(e->waitForActionRuns(runs + 1, kEventLimit)) << what << ": no action run";
        EXPECT_TRUE(watcher.waitForImageAfter(starts + 1, mean, width)) << what << ": no image after the restart";
        EXPECT_TRUE(e->waitForActionsIdle(kEventLimit)) << what << ": the action timer did not settle";
        EXPECT_EQ(e->actionRuns.load(), runs + 1) << what << ": one edit, more than one restart";
        ++edits;
        return mean;
    }

    Engine engine;
    SdkEngineImpl* e = nullptr;
    Watcher watcher;
    Scene scene;
    int edits = 0;
    // The renders the host ended, each of which the engine says ended.
    int rendersEnded = 0;
};

TEST_F(LiveEdit, EveryEditRestartsOnceAndItsImageShowsIt)
{
    Input intensity = node("light").findInput(String("intensity"));
    double const lit = intensity.asReal();
    Input reflectance = node("whiteMaterial").findInput(String("reflectance"));
    Input cameraMatrix = node("cameraXform").findInput(String("steps")).input(0ull).input(String("xform"));
    Input focal = node("lens").findInput(String("steps")).input(0ull).input(String("focalLen"));
    Input worldChildren = scene.world(false).findInput(String("children"));
    unsigned long long const copyNodes = renderCopy().nodeCount();

    // The point light is the scene's only light, and it is nowhere in view:
    // with it off every pixel is black, and an image of the lit scene after
    // the restart shows at once.
    auto lightTest = [&](int round) {
        EXPECT_EQ(edit("light off", [&] { ASSERT_TRUE(intensity.set(0.0)); }), 0.0)
            << "round " << round << ": the lit scene after the restart";
        EXPECT_GT(edit("light on", [&] { ASSERT_TRUE(intensity.set(lit)); }), 0.0)
            << "round " << round << ": the dark scene after the restart";
    };

    // A transform under the world holding one node in a material; the
    // three go again with `unlinkLast`.
    auto linkNew = [&](Node const& child, Node const& material, math::Mat4d const& at) {
        Node xform = scene.createNode(String("xform"), String("thingXform"), String());
        ASSERT_FALSE(xform.isNull());
        ASSERT_TRUE(xform.findInput(String("children")).appendElement().set(child));
        ASSERT_TRUE(xform.findInput(String("material")).set(material));
        ASSERT_TRUE(firstStep(xform).input(String("xform")).set(at));
        ASSERT_TRUE(worldChildren.appendElement().set(xform));
    };
    auto unlinkLast = [&] {
        ASSERT_TRUE(worldChildren.removeLastInput());
        for (char const* name : {"thing", "thingXform", "thingMaterial"}) {
            if (!node(name).isNull()) {
                ASSERT_TRUE(scene.removeNode(String(name)));
            }
        }
    };
    auto glowing = [&] {
        Node glow = scene.createNode(String("emitter"), String("thingMaterial"), String());
        EXPECT_TRUE(glow.findInput(String("energy")).set(1e6));
        return glow;
    };
    auto translation = [](double x, double y, double z) {
        math::Mat4d m = math::Mat4d::identity;
        m.m[12] = x;
        m.m[13] = y;
        m.m[14] = z;
        return m;
    };

    std::vector<std::pair<char const*, std::function<void(int)>>> const steps = {
        {"material colour",
         [&](int i) {
             edit("material colour", [&] {
                 ASSERT_TRUE(reflectance.set(math::Rgbad{{0.2 + 0.1 * (i % 7), 0.5, 0.9 - 0.1 * (i % 5), 1.0}}));
             });
         }},
        {"camera position and lens",
         [&](int i) {
             edit("camera position", [&] {
                 math::Mat4d m = cameraMatrix.asMat4();
                 m.m[12] += (i % 2 ? 10.0 : -10.0);
                 ASSERT_TRUE(cameraMatrix.set(m));
             });
             edit("lens", [&] { ASSERT_TRUE(focal.set(40.0 + i % 9)); });
         }},
        // With the box's own light off nothing is lit: each added object
        // brings a light of its own, and the image is black again exactly
        // when the object has left the render. The names come back in every
        // round and for nodes of other types.
        {"objects added and removed in the dark",
         [&](int) {
             EXPECT_EQ(edit("box light off", [&] { ASSERT_TRUE(intensity.set(0.0)); }), 0.0);
             double const sphere = edit("glowing sphere added", [&] {
                 Node ball = scene.createNode(String("sphere"), String("thing"), String());
                 ASSERT_TRUE(ball.findInput(String("radius")).set(80.0));
                 linkNew(ball, glowing(), translation(278, 273, 280));
             });
             EXPECT_GT(sphere, 0.0) << "the added sphere does not show";
             EXPECT_EQ(edit("glowing sphere removed", unlinkLast), 0.0) << "the removed sphere still shows";
             EXPECT_TRUE(renderCopy().findNode(String("thing")).isNull()) << "the removed sphere stays in the copy";

             double const square = edit("glowing square added", [&] {
                 Node quad = scene.createNode(String("mesh"), String("thing"), String());
                 std::vector<math::Vec4u> const polygons{math::Vec4u{{0, 1, 2, 3}}};
                 std::vector<math::Pos3f> const points{math::Pos3f{{-100, -100, 0}}, math::Pos3f{{100, -100, 0}},
                                                       math::Pos3f{{100, 100, 0}}, math::Pos3f{{-100, 100, 0}}};
                 ASSERT_TRUE(quad.findInput(String("polygons"))
                                 .set(sdk_engine_test::bufferOf(polygons, DataType::Vec4u)));
                 ASSERT_TRUE(firstStep(quad).input(String("points")).set(
                     sdk_engine_test::bufferOf(points, DataType::Pos3f)));
                 linkNew(quad, glowing(), translation(278, 273, 300));
             });
             EXPECT_GT(square, 0.0) << "the added square does not show";
             EXPECT_TRUE(renderCopy().findNode(String("thing")).isTypeOf(String("mesh")))
                 << "the copy renders the removed sphere for the square of its name";
             EXPECT_EQ(edit("glowing square removed", unlinkLast), 0.0) << "the removed square still shows";

             double const lamp = edit("lamp added", [&] {
                 Node light = scene.createNode(String("pointLight"), String("thing"), String());
                 ASSERT_TRUE(light.findInput(String("intensity")).set(50000.0));
                 linkNew(light, node("whiteMaterial"), translation(278, 400, 280));
             });
             EXPECT_GT(lamp, 0.0) << "the added lamp does not show";
             EXPECT_EQ(edit("lamp removed", unlinkLast), 0.0) << "the removed lamp still shows";
             EXPECT_GT(edit("box light on", [&] { ASSERT_TRUE(intensity.set(lit)); }), 0.0);
         }},
        // Black in both colours on every material: nothing reflects.
        {"a texture linked, unlinked and removed",
         [&](int i) {
             std::string const checker = named("checker", i);
             char const* const materials[] = {"whiteMaterial", "redMaterial", "greenMaterial"};
             double const linked = edit("texture linked", [&] {
                 Node texture = scene.createNode(String("checker"), String(checker.c_str()), String());
                 for (char const* colour : {"color1", "color2"})
                     ASSERT_TRUE(texture.findInput(String(colour)).set(math::Rgbad{{0, 0, 0, 1}}));
                 for (char const* material : materials)
                     ASSERT_TRUE(node(material).findInput(String("reflectance")).connect(
                         texture.output(String("outColor"))));
             });
             EXPECT_EQ(linked, 0.0) << "the black texture does not show";
             EXPECT_GT(edit("texture unlinked",
                            [&] {
                                for (char const* material : materials)
                                    node(material).findInput(String("reflectance")).disconnect();
                            }),
                       0.0)
                 << "the unlinked texture still shows";
             edit("texture removed", [&] { ASSERT_TRUE(scene.removeNode(String(checker.c_str()))); });
         }},
        {"the camera switched",
         [&](int) {
             Input active = scene.settings(false).findInput(String("camera"));
             Node const before = active.asNode(false);
             unsigned long long width = 0;
             edit(
                 "camera switched",
                 [&] {
                     Node camera = scene.createNode(String("camera"), String("thing"), String());
                     ASSERT_TRUE(camera.findInput(String("lens")).set(node("lens")));
                     ASSERT_TRUE(camera.findInput(String("sensor")).set(node("sensor")));
                     ASSERT_TRUE(camera.findInput(String("pinhole")).set(true));
                     ASSERT_TRUE(camera.findInput(String("resolution")).set(math::Vec2d{48, 48}));
                     linkNew(camera, node("whiteMaterial"), cameraMatrix.asMat4());
                     ASSERT_TRUE(active.set(camera));
                 },
                 &width);
             EXPECT_EQ(width, 48u) << "the image of the camera switched from";
             edit("camera switched back", [&] { ASSERT_TRUE(active.set(before)); }, &width);
             EXPECT_EQ(width, 64u) << "the image of the camera switched to";
             edit("camera removed", unlinkLast);
         }},
        {"stop, start, pause and resume in quick succession",
         [&](int) {
             // Each stop and the pause end a render that was started; a
             // start after a stop has none to end.
             for (int k = 0; k < 3; ++k) {
                 engine.stop(false, k == 1);
                 ++rendersEnded;
                 ASSERT_TRUE(engine.start());
             }
             engine.pause(false, false);
             ++rendersEnded;
             ASSERT_TRUE(engine.resume());
             ASSERT_TRUE(e->waitForActionsIdle(kEventLimit));
             int const starts = watcher.starts();
             engine.stop(true, false);
             ++rendersEnded;
             ASSERT_TRUE(engine.start());
             double mean = 0;
             ASSERT_TRUE(watcher.waitForImageAfter(starts + 1, mean)) << "no image after the last start";
             EXPECT_GT(mean, 0.0);
         }},
    };

    for (int round = 0; round < kRounds; ++round) {
        lightTest(round);
        for (auto const& [what, step] : steps) {
            SCOPED_TRACE(std::string(what) + ", round " + std::to_string(round));
            step(round);
            if (HasFatalFailure())
                return;
        }
    }
    lightTest(kRounds);

    EXPECT_EQ(renderCopy().nodeCount(), copyNodes) << "nodes added and removed stay in the render copy";
    engine.stop(true, false);
    ++rendersEnded;
    EXPECT_EQ(watcher.renderEnds(), rendersEnded) << "the ends of the renders lost or doubled";
    EXPECT_EQ(watcher.passEnds(), "") << "passes of an interactive render ended by themselves";
    EXPECT_EQ(watcher.errors(), "");
    RecordProperty("edits", edits);
}

// A run that has taken its batch and waits (for a display refresh, here)
// while the host pauses, stops or replaces the render: it restarts nothing.
// The paused render's edit shows once it resumes; the stopped render's at
// the next start, which copies the scene anew; the scene that took the old
// one's place, started or not, never gets the old scene's edit.
TEST_F(LiveEdit, ARunThatWaitedRestartsNoRenderTheHostPausedStoppedOrReplaced)
{
    enum class Host { Pauses, Stops, LoadsAnotherScene, LoadsAndStartsAnotherScene };
    struct Case {
        char const* what;
        Host host;
        bool lit; // the light the edit leaves
    };
    for (Case const& c : {Case{"paused", Host::Pauses, false}, Case{"stopped", Host::Stops, true},
                          Case{"replaced", Host::LoadsAnotherScene, false},
                          Case{"replaced and started", Host::LoadsAndStartsAnotherScene, false}}) {
        SCOPED_TRACE(c.what);
        bool const replaced = c.host == Host::LoadsAnotherScene || c.host == Host::LoadsAndStartsAnotherScene;
        Scene other;
        if (replaced) {
            ASSERT_TRUE(other.loadDefs(String()));
            ASSERT_FALSE(other.read(String(kBox), false, nullptr).isNull());
        }
        Input intensity = node("light").findInput(String("intensity"));
        double const lit = 100000.0;
        std::uint64_t const runs = e->actionRuns.load();

        e->setUpdatingDisplay(true);
        ASSERT_TRUE(intensity.set(c.lit ? lit : 0.0));
        ASSERT_TRUE(e->waitForActionRunUnderWay(kEventLimit));
        int starts = watcher.starts();
        switch (c.host) {
        case Host::Pauses: engine.pause(true, false); break;
        case Host::Stops: engine.stop(true, false); break;
        case Host::LoadsAnotherScene: ASSERT_TRUE(engine.loadScene(other)); break;
        case Host::LoadsAndStartsAnotherScene:
            ASSERT_TRUE(engine.loadScene(other));
            scene = engine.scene();
            fitScene();
            ASSERT_TRUE(engine.start());
            break;
        }
        e->setUpdatingDisplay(false);
        ASSERT_TRUE(e->waitForActionsIdle(kEventLimit));
        EXPECT_EQ(e->actionRuns.load(), runs) << "the waiting run went on";
        if (replaced) {
            Scene copy = renderCopy();
            EXPECT_EQ(SdkEngineImpl::findInput(copy, node("light").findInput(String("intensity")), false).asReal(),
                      lit)
                << "the old scene's edit reached the new scene's copy";
        }
        if (c.host == Host::LoadsAndStartsAnotherScene)
            continue;
        EXPECT_FALSE(engine.rendering()) << "the waiting run restarted the render";

        starts = watcher.starts();
        if (c.host == Host::Pauses) {
            ASSERT_TRUE(engine.resume());
        } else {
            scene = engine.scene();
            fitScene();
            ASSERT_TRUE(engine.start());
        }
        double mean = -1;
        ASSERT_TRUE(watcher.waitForImageAfter(starts + 1, mean));
        if (c.lit || replaced)
            EXPECT_GT(mean, 0.0) << "the render does not show the scene as the host left it";
        else
            EXPECT_EQ(mean, 0.0) << "the edit held over the pause does not show";
    }
}

// A second host thread, woken by every image, reads what the observer was
// handed and asks the engine how the render stands and what it wrote, and
// has the beauty pass written, while the first thread edits. Both guard
// what they share (the observer's record) themselves, as the threading
// rules ask; the engine's own state is its to guard.
TEST_F(LiveEdit, ASecondHostThreadReadsWhileTheFirstEdits)
{
    tq_test::TempDir const dir("live-edit");
    std::atomic<bool> editing{true};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        for (int n = 0; editing; ++n) {
            double mean = 0;
            if (!watcher.waitForImageAfter(0, mean))
                break;
            EXPECT_GE(mean, 0.0);
            (void)watcher.progressReports();
            (void)engine.running();
            (void)engine.rendering();
            (void)engine.paused();
            (void)engine.failed();
            (void)engine.writtenImages();
            if (n % 8 == 0) {
                std::string const path = dir.path() + "/beauty" + std::to_string(n % 3) + ".png";
                EXPECT_TRUE(engine.writeImage(String("beauty"), String(path.c_str()), 8, String()));
            }
            ++reads;
        }
    });
    Input intensity = node("light").findInput(String("intensity"));
    Input reflectance = node("whiteMaterial").findInput(String("reflectance"));
    for (int i = 0; i < 4 * kRounds; ++i) {
        EXPECT_EQ(edit("light off", [&] { ASSERT_TRUE(intensity.set(0.0)); }), 0.0);
        edit("material colour", [&] { ASSERT_TRUE(reflectance.set(math::Rgbad{{0.1 * (i % 9), 0.5, 0.5, 1}})); });
        EXPECT_GT(edit("light on", [&] { ASSERT_TRUE(intensity.set(100000.0)); }), 0.0);
    }
    editing = false;
    reader.join();
    // A write asked for during the render is done by the render's end at
    // the latest, before the folder goes.
    engine.stop(true, false);
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/beauty0.png")) << "the write asked for first was not done";
    EXPECT_EQ(watcher.errors(), "");
}

// Another scene loaded while the render runs and an edit may be under way:
// the render stops, the old scene's edits reach the engine no more, and the
// new scene renders with its own edits showing.
TEST_F(LiveEdit, AnotherSceneLoadedMidRender)
{
    Scene const old = scene;
    Input oldLight = node("light").findInput(String("intensity"));
    ASSERT_TRUE(oldLight.set(0.0));
    ASSERT_TRUE(engine.loadScene(String(kPasses), nullptr));
    ++rendersEnded;
    ASSERT_TRUE(e->waitForActionsIdle(kEventLimit));
    EXPECT_FALSE(engine.rendering());
    scene = engine.scene();
    ASSERT_NE(scene, old);
    fitScene();

    int const starts = watcher.starts();
    ASSERT_TRUE(engine.start());
    double mean = -1;
    ASSERT_TRUE(watcher.waitForImageAfter(starts + 1, mean));
    EXPECT_GT(mean, 0.0);

    std::uint64_t const runs = e->actionRuns.load();
    ASSERT_TRUE(oldLight.set(100000.0));
    ASSERT_TRUE(e->waitForActionsIdle(kEventLimit));
    EXPECT_EQ(e->actionRuns.load(), runs) << "an edit of the scene let go restarted the render";

    // Neither the sky nor the lamp: nothing lights the ball and the wall.
    Input sky = scene.settings(false).findInput(String("environment"));
    Input lamp = node("lamp").findInput(String("intensity"));
    EXPECT_EQ(edit("the new scene darkened",
                   [&] {
                       ASSERT_TRUE(sky.set(Node()));
                       ASSERT_TRUE(lamp.set(0.0));
                   }),
              0.0);
    EXPECT_GT(edit("the new scene's lamp on", [&] { ASSERT_TRUE(lamp.set(200.0)); }), 0.0);
    engine.stop(true, false);
    ++rendersEnded;
    EXPECT_EQ(watcher.renderEnds(), rendersEnded);
    EXPECT_EQ(watcher.errors(), "");
}

// The host lets its engine go while a render runs and an edit is queued,
// without unsubscribing: the render stops, and the scene it keeps can still
// be edited and rendered by another engine.
TEST_F(LiveEdit, TheEngineLetGoMidRender)
{
    Input intensity = node("light").findInput(String("intensity"));
    ASSERT_TRUE(intensity.set(0.0));
    int const starts = watcher.starts();
    engine.reset();
    e = nullptr;
    ASSERT_TRUE(engine.isNull());
    ASSERT_TRUE(intensity.set(100000.0));
    ASSERT_TRUE(node("whiteMaterial").findInput(String("reflectance")).set(math::Rgbad{{0.5, 0.5, 0.5, 1}}));

    Engine next;
    next.subscribe(&watcher);
    ASSERT_TRUE(next.loadScene(scene));
    next.enableInteractiveMode();
    ASSERT_TRUE(next.start());
    double mean = -1;
    EXPECT_TRUE(watcher.waitForImageAfter(starts + 1, mean));
    EXPECT_GT(mean, 0.0);
    next.stop(true, false);
    next.unsubscribe(&watcher);
}

// The host unsubscribes an observer while the engine is calling it on the
// image thread: unsubscribe returns only once that call has returned, so
// the host may destroy the observer as soon as it does.
TEST_F(LiveEdit, UnsubscribeWaitsForTheCallUnderWay)
{
    struct Held : EngineObserver {
        tq_test::Gate entered;
        tq_test::Gate leave;
        std::atomic<bool> inside{false};
        std::atomic<bool> first{true};
        void onImage(String, Image) override
        {
            if (!first.exchange(false))
                return;
            inside = true;
            entered.open();
            EXPECT_TRUE(leave.wait());
            inside = false;
        }
    };
    auto held = std::make_unique<Held>();
    ASSERT_TRUE(engine.subscribe(held.get()));
    ASSERT_TRUE(held->entered.wait()) << "no image reached the observer";

    std::atomic<bool> returned{false};
    std::thread host([&] {
        EXPECT_TRUE(engine.unsubscribe(held.get()));
        returned = true;
    });
    EXPECT_TRUE(e->waitForReleaseUnderWay(kEventLimit));
    EXPECT_FALSE(returned.load()) << "unsubscribe returned while its observer was being called";
    held->leave.open();
    host.join();
    EXPECT_FALSE(held->inside.load());
    held.reset();

    // The render and the other observer carry on.
    EXPECT_GT(edit("light changed", [&] { ASSERT_TRUE(node("light").findInput(String("intensity")).set(9e4)); }),
              0.0);
}

} // namespace
