// What the host is told when a render cannot start, cannot be resumed or
// holds a node that does not fit its input: the reason reaches onError, not
// only the log, and failed() stays true until the next start.

#include "engine/sdk_engine/sdk_engine.h"

#include "tests/engine/sdk_engine/buffer_of.h"
#include "tests/engine/sdk_engine/first_step.h"
#include "tests/engine/sdk_engine/start_counter.h"
#include "tests/support/gate.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using sdk_engine_test::firstStep;
using tq_test::LogCapture;

using sdk_engine_test::bufferOf;

// Start, error and end events as text, and the end events counted.
struct Events : EngineObserver {
    std::mutex mutex;
    std::vector<std::string> lines;
    tq_test::EventCount ends;
    tq_test::EventCount starts;

    void add(std::string line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    void onSceneLoaded(Scene) override { add("loaded"); }
    void onSceneUnloading(Scene) override { add("unloading"); }
    void onStarting() override { add("starting"); }
    void onStart(String) override { starts.raise(); }
    void onError(String pass, String message) override
    {
        add(std::string("error(") + pass.buf() + "|" + message.buf() + ")");
    }
    void onEnd(String pass) override
    {
        add(std::string("end(") + pass.buf() + ")");
        ends.raise();
    }
};

// A lit square before a camera, small enough to render in a moment.
class FailedStarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        build();
        engine.subscribe(&events);
    }
    void TearDown() override { engine.stop(true, true); }

    // A new host scene, whole.
    void build()
    {
        host = Scene();
        ASSERT_TRUE(host.loadDefs(String("load-core-nodes-only")));
        Node world = host.world(true);
        square = make("mesh", "square");
        ASSERT_TRUE(square.input(String("polygons")).set(bufferOf(polygons, DataType::Vec4u)));
        Input step = firstStep(square);
        ASSERT_TRUE(step.input(String("points")).set(bufferOf(points, DataType::Pos3f)));
        ASSERT_TRUE(step.input(String("normals")).set(bufferOf(normals, DataType::Vec3f)));
        Node xf = make("xform", "squareXform");
        math::Mat4d m = math::Mat4d::identity;
        m.m[14] = 10.0;
        firstStep(xf).input(String("xform")).set(m);
        xf.findInput(String("children")).appendElement().set(square);
        paint = make("lambert", "paint");
        ASSERT_TRUE(xf.findInput(String("material")).set(paint));
        world.findInput(String("children")).appendElement().set(xf);

        camera = make("camera", "cam");
        lens = make("lens", "lens");
        ASSERT_TRUE(camera.findInput(String("lens")).set(lens));
        ASSERT_TRUE(camera.findInput(String("sensor")).set(make("sensor", "sensor")));
        ASSERT_TRUE(camera.findInput(String("resolution")).set(math::Vec2d{32, 32}));
        Node holder = make("xform", "camXform");
        holder.findInput(String("children")).appendElement().set(camera);
        world.findInput(String("children")).appendElement().set(holder);
        settings = host.settings(true);
        ASSERT_TRUE(settings.findInput(String("camera")).set(camera));
        beauty = make("beautyPass", "beauty");
        ASSERT_TRUE(beauty.findInput(String("samplesLimit")).set(0.004));
        ASSERT_TRUE(beauty.findInput(String("saveImage")).set(-1ll));
        ASSERT_TRUE(settings.findInput(String("beautyPass")).set(beauty));
        ASSERT_TRUE(settings.findInput(String("threads")).set(2ll));
    }

    Node make(char const* type, char const* name)
    {
        Node node = host.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    // A start that renders: it leaves failed() false.
    void startCleanly()
    {
        ASSERT_TRUE(engine.loadScene(host));
        int const before = events.starts.value();
        ASSERT_TRUE(engine.start()) << "the scene itself must render";
        EXPECT_FALSE(engine.failed());
        ASSERT_TRUE(events.starts.waitFor(before + 1)) << "the render did not start";
        engine.stop(true, false);
        events.take();
    }

    std::vector<math::Vec4u> polygons{math::Vec4u{{0, 1, 2, 3}}};
    std::vector<math::Pos3f> const points{math::Pos3f{{-1, -1, 0}}, math::Pos3f{{1, -1, 0}}, math::Pos3f{{1, 1, 0}},
                                          math::Pos3f{{-1, 1, 0}}};
    std::vector<math::Vec3f> const normals = std::vector<math::Vec3f>(4, math::Vec3f{{0, 0, 1}});
    Engine engine;
    Events events;
    Scene host;
    Node square, paint, camera, lens, settings, beauty;
};

TEST_F(FailedStarts, EachReasonReachesOnErrorAndFailedHoldsUntilTheNextStart)
{
    std::vector<math::Vec4u> const pastItsPoints{math::Vec4u{{0, 1, 2, 7}}};

    struct Case {
        char const* name;
        std::function<void()> spoil;
        // What the reason handed to onError says.
        char const* reason;
    };
    std::vector<Case> const cases = {
        {"no camera", [&] { settings.findInput(String("camera")).set(Node()); },
         "No active camera found in the scene."},
        {"camera without a lens", [&] { camera.findInput(String("lens")).set(Node()); }, "lens"},
        // The mesh is checked on worker threads, whose errors the start does
        // not see: it hands on the update's own.
        {"mesh index past its points",
         [&] { square.input(String("polygons")).set(bufferOf(pastItsPoints, DataType::Vec4u)); }, "scene update"},
        {"no render pass", [&] { settings.findInput(String("beautyPass")).set(Node()); }, "pass"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        startCleanly();

        c.spoil();
        ASSERT_TRUE(engine.loadScene(host));
        LogCapture log;
        events.take();
        EXPECT_FALSE(engine.start());
        std::vector<std::string> const seen = events.take();
        ASSERT_EQ(seen.size(), 3u) << log.dump();
        EXPECT_EQ(seen[0], "starting");
        EXPECT_EQ(seen[1].rfind("error(|", 0), 0u) << seen[1];
        EXPECT_NE(seen[1], "error(|)") << "an empty reason tells the host nothing";
        EXPECT_NE(seen[1].find(c.reason), std::string::npos) << seen[1] << "\n" << log.dump();
        EXPECT_EQ(seen[2], "end()");
        EXPECT_TRUE(engine.failed());
        EXPECT_FALSE(engine.running());

        // The next case spoils a whole scene again; its clean start clears
        // failed().
        build();
    }
    startCleanly();
}

// A file that cannot be read must not cost the host the scene it had: the
// engine keeps it, a render of it goes on, and the next start renders it.
TEST_F(FailedStarts, AFailedLoadKeepsTheSceneLoadedBefore)
{
    tq_test::TempDir const dir("failed-load");
    std::string const good = dir.file("good.qsa");
    std::string const broken = dir.file("broken.qsa");
    std::string const missing = dir.file("missing.qsa");
    std::string const unknown = dir.file("model.xyz");
    ASSERT_TRUE(host.write(String(good.c_str()), nullptr));
    { std::ofstream(broken) << "# quelt scene\nmesh m:\n  .polygons = \n"; }
    { std::ofstream(unknown) << "not a model\n"; }
    ASSERT_TRUE(engine.loadScene(String(good.c_str()), nullptr));
    Scene const loaded = engine.scene();
    ASSERT_FALSE(loaded.findNode(String("square")).isNull());

    // An endless render of it, under way while the loads fail.
    Node const pass = loaded.findNode(String("beauty"));
    ASSERT_TRUE(pass.findInput(String("samplesLimit")).set(0.0));
    ASSERT_TRUE(pass.findInput(String("targetNoise")).set(0.0));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(events.starts.waitFor(1));
    events.take();
    for (std::string const& file : {broken, missing, unknown}) {
        SCOPED_TRACE(file);
        LogCapture log;
        EXPECT_FALSE(engine.loadScene(String(file.c_str()), nullptr));
        EXPECT_GT(log.count(LogType::Error), 0u) << "a failed load says why";
        EXPECT_EQ(engine.scene(), loaded);
        EXPECT_TRUE(engine.rendering()) << "the render of the kept scene was stopped";
    }
    EXPECT_TRUE(events.take().empty()) << "nothing was unloaded, so nothing is announced";
    engine.stop(true, false);

    // The next start renders the scene loaded before, to its end.
    ASSERT_TRUE(pass.findInput(String("samplesLimit")).set(0.004));
    int const ends = events.ends.value();
    events.take();
    ASSERT_TRUE(engine.start());
    EXPECT_FALSE(engine.failed());
    ASSERT_TRUE(events.ends.waitFor(ends + 1));
    std::vector<std::string> const seen = events.take();
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string("end(beauty)")), seen.end())
        << ::testing::PrintToString(seen);
    for (std::string const& line : seen)
        EXPECT_EQ(line.rfind("error(", 0), std::string::npos) << line;

    // A file that reads replaces it as before.
    ASSERT_TRUE(engine.loadScene(String(good.c_str()), nullptr));
    EXPECT_NE(engine.scene(), loaded);
    std::vector<std::string> const replaced = events.take();
    EXPECT_EQ(replaced, (std::vector<std::string>{"unloading", "loaded"}));
}

// Pausing a final render ends it; only a new start renders it again, and
// resume says so rather than answering true for a render that never comes.
TEST_F(FailedStarts, ResumeOfAPausedFinalRenderIsRefused)
{
    ASSERT_TRUE(engine.loadScene(host));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(events.starts.waitFor(1));
    ASSERT_TRUE(engine.pause(true, false));
    EXPECT_TRUE(engine.paused());
    EXPECT_TRUE(engine.running());

    LogCapture log;
    EXPECT_FALSE(engine.resume());
    EXPECT_TRUE(log.hasPrefix(LogType::Warning, "Cannot resume a final render")) << log.dump();
    EXPECT_TRUE(engine.paused()) << "nothing was resumed";

    // A new start continues it.
    ASSERT_TRUE(engine.start());
    EXPECT_FALSE(engine.paused());
    ASSERT_TRUE(events.starts.waitFor(2));

    // An interactive render resumes as it always did.
    engine.stop(true, false);
    engine.enableInteractiveMode();
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.pause(true, false));
    log.clear();
    EXPECT_TRUE(engine.resume());
    EXPECT_FALSE(log.hasPrefix(LogType::Warning, "Cannot resume")) << log.dump();
    EXPECT_FALSE(engine.paused());
}

// A node that does not fit its input can still come from a file or a copy:
// each start names the input once.
TEST_F(FailedStarts, AStartWarnsOnceOfANodeItsInputDoesNotAccept)
{
    Input material = host.findNode(String("squareXform")).findInput(String("material"));
    ASSERT_FALSE(material.accepts(lens));
    ASSERT_FALSE(material.accepted().empty());
    // What a reader does, below the handle's refusal.
    ASSERT_TRUE(material.get()->setNode(lens.get()));
    ASSERT_TRUE(engine.loadScene(host));

    std::string const warning =
        "Input 'squareXform.material' holds 'lens', a '" + std::string(lens.type().buf()) + "' node it does not accept";
    auto warnings = [&](LogCapture const& log) {
        std::size_t n = 0;
        for (auto const& e : log.entries())
            n += e.first == LogType::Warning && e.second.rfind(warning, 0) == 0;
        return n;
    };
    for (int round = 0; round < 2; ++round) {
        LogCapture log;
        engine.start();
        EXPECT_EQ(warnings(log), 1u) << "start " << round << "\n" << log.dump();
        engine.stop(true, false);
    }
}

} // namespace
