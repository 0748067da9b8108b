// What a host that misuses the SDK gets: an answer, never a crash. Emptied
// engine and vector handles, an empty scene handed to the engine, observers
// that throw, let the engine go or remove what they are told of from inside
// their callbacks, an engine that dies while observing a scene of the host's,
// and progress reports built of numbers no render gives.

#include "tests/support/gate.h"
#include "tests/support/task_count.h"
#include "tests/support/log_capture.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/scene_observer.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tq_test::taskCount;
using tq_test::taskCountFallsTo;

using namespace tq;
using namespace tq::quelt_sdk;
using tq_test::LogCapture;

template <class T>
BufRef lend(std::vector<T> const& values, DataType type)
{
    BufRef buffer;
    buffer.ptr = const_cast<T*>(values.data());
    buffer.type = type;
    buffer.count = values.size();
    return buffer;
}

Input firstStep(Node node)
{
    Input steps = node.input(String("steps"));
    return steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
}

// A lit square before a camera, 32 pixels a side: a render of it ends in a
// moment.
struct SmallScene {
    Scene host;
    Node camera;

    SmallScene()
    {
        EXPECT_TRUE(host.loadDefs(String("load-core-nodes-only")));
        Node world = host.world(true);
        Node square = make("mesh", "square");
        square.input(String("polygons")).set(lend(polygons, DataType::Vec4u));
        Input step = firstStep(square);
        step.input(String("points")).set(lend(points, DataType::Pos3f));
        step.input(String("normals")).set(lend(normals, DataType::Vec3f));
        Node xf = make("xform", "squareXform");
        math::Mat4d m = math::Mat4d::identity;
        m.m[14] = 10.0;
        firstStep(xf).input(String("xform")).set(m);
        xf.findInput(String("children")).appendElement().set(square);
        xf.findInput(String("material")).set(make("lambert", "paint"));
        world.findInput(String("children")).appendElement().set(xf);

        camera = make("camera", "cam");
        camera.findInput(String("lens")).set(make("lens", "lens"));
        camera.findInput(String("sensor")).set(make("sensor", "sensor"));
        camera.findInput(String("resolution")).set(math::Vec2d{32, 32});
        Node holder = make("xform", "camXform");
        holder.findInput(String("children")).appendElement().set(camera);
        world.findInput(String("children")).appendElement().set(holder);
        Node settings = host.settings(true);
        settings.findInput(String("camera")).set(camera);
        Node beauty = make("beautyPass", "beauty");
        beauty.findInput(String("samplesLimit")).set(0.004);
        beauty.findInput(String("saveImage")).set(-1ll);
        settings.findInput(String("beautyPass")).set(beauty);
        settings.findInput(String("threads")).set(2ll);
    }

    Node make(char const* type, char const* name)
    {
        Node node = host.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    std::vector<math::Vec4u> polygons{math::Vec4u{{0, 1, 2, 3}}};
    std::vector<math::Pos3f> points{math::Pos3f{{-1, -1, 0}}, math::Pos3f{{1, -1, 0}}, math::Pos3f{{1, 1, 0}},
                                    math::Pos3f{{-1, 1, 0}}};
    std::vector<math::Vec3f> normals = std::vector<math::Vec3f>(4, math::Vec3f{{0, 0, 1}});
};

// The engine callbacks a render always makes, on the host's thread
// (onStarting), a solver's (onStart, onProgress, onEnd) and the image
// thread's (onImage).
enum class Callback { Starting, Start, Progress, Image, End };

char const* nameOf(Callback c)
{
    switch (c) {
    case Callback::Starting: return "onStarting";
    case Callback::Start: return "onStart";
    case Callback::Progress: return "onProgress";
    case Callback::Image: return "onImage";
    case Callback::End: return "onEnd";
    }
    return "?";
}

Callback const kCallbacks[] = {Callback::Starting, Callback::Start, Callback::Progress, Callback::Image,
                               Callback::End};

// Calls `act` from the chosen callback, and counts every callback.
struct Acting : EngineObserver {
    Callback when;
    std::function<void()> act;
    tq_test::EventCount seen;
    tq_test::EventCount ends;
    Acting(Callback c, std::function<void()> f) : when(c), act(std::move(f)) {}

    void hit(Callback c)
    {
        seen.raise();
        if (c == when)
            act();
    }
    void onStarting() override { hit(Callback::Starting); }
    void onStart(String) override { hit(Callback::Start); }
    void onProgress(String, Progress) override { hit(Callback::Progress); }
    void onImage(String, Image) override { hit(Callback::Image); }
    void onEnd(String) override
    {
        ends.raise();
        hit(Callback::End);
    }
};

// Counts the callbacks of each kind.
struct Counting : EngineObserver {
    tq_test::EventCount calls[5];
    void onStarting() override { calls[int(Callback::Starting)].raise(); }
    void onStart(String) override { calls[int(Callback::Start)].raise(); }
    void onProgress(String, Progress) override { calls[int(Callback::Progress)].raise(); }
    void onImage(String, Image) override { calls[int(Callback::Image)].raise(); }
    void onEnd(String) override { calls[int(Callback::End)].raise(); }
};

TEST(HostMisuse, AnEmptiedEngineHandleAnswersAsAnIdleEngine)
{
    Engine engine;
    Engine const other = engine;
    engine.reset();
    Counting observer;
    EXPECT_FALSE(engine.subscribe(&observer));
    EXPECT_FALSE(engine.unsubscribe(&observer));
    EXPECT_FALSE(engine.unsubscribeAll());
    SmallScene small;
    EXPECT_FALSE(engine.subscribeTo(small.host));
    EXPECT_FALSE(engine.loadScene(small.host));
    EXPECT_FALSE(engine.loadScene(String("/no/such/scene.qsa"), nullptr));
    EXPECT_TRUE(engine.scene().isNull());
    EXPECT_FALSE(engine.start());
    EXPECT_FALSE(engine.reRender(String("beauty")));
    EXPECT_FALSE(engine.stop(true, false));
    EXPECT_FALSE(engine.abort(true));
    EXPECT_FALSE(engine.pause(true, false));
    EXPECT_FALSE(engine.resume());
    EXPECT_FALSE(engine.running() || engine.paused() || engine.rendering() || engine.stopping() ||
                 engine.aborting() || engine.stopped() || engine.failed());
    engine.setFilter(NodeVector());
    engine.enableInteractiveMode();
    engine.enableDisplayTransform();
    engine.enableFileWatcher();
    EXPECT_FALSE(engine.interactiveModeEnabled() || engine.displayTransformEnabled() || engine.fileWatcherEnabled());
    engine.disableInteractiveMode();
    engine.disableDisplayTransform();
    engine.disableFileWatcher();
    EXPECT_FALSE(engine.writeImage(String("beauty"), String("/tmp/never.png"), 8, String()));
    EXPECT_TRUE(engine.writtenImages().empty());

    EXPECT_EQ(engine.pickCameraDistance(1, 1), -1.0f);
    EXPECT_TRUE(engine.pickMaterial(1, 1).isNull());
    EXPECT_TRUE(engine.pickInstance(1, 1).isNull());
    Node instance;
    Node material;
    String id("unchanged");
    EXPECT_EQ(engine.pickInstanceAndMaterial(instance, material, id, 1, 1), 0u);
    EXPECT_EQ(std::string(id.buf()), "unchanged");
    math::VecT<3, float> a{};
    math::VecT<3, float> b{};
    EXPECT_FALSE(engine.generateRay(a, b, 1, 1));
    EXPECT_EQ(engine.projectNearestRayPointToPivotAxis(a, b, 1, 1), 0.0f);
    engine.instancesBoundingBoxes(a, b, ds::UInt64Vector());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a[k], FLT_MAX);
        EXPECT_EQ(b[k], -FLT_MAX);
    }
    // The engine the handle held lives on in its other copy.
    EXPECT_FALSE(other.scene().isNull());
}

// Each vector class alike: emptied by reset(), it is a new empty vector,
// while a copy taken before keeps the storage and elements it shared.
template <class V>
void expectResetVectorIsNewAndEmpty(typename V::value_type element)
{
    V vector;
    vector.push_back(element);
    V const before = vector;
    vector.reset();
    EXPECT_EQ(vector.size(), 0u);
    EXPECT_TRUE(vector.empty());
    EXPECT_EQ(vector.begin(), vector.end());
    EXPECT_EQ(vector.find(element), ~0ull);
    EXPECT_EQ(vector.dup().size(), 0u);
    vector.push_back(element);
    EXPECT_EQ(vector.size(), 1u);
    EXPECT_TRUE(vector.contains(element));
    EXPECT_EQ(before.size(), 1u);
    EXPECT_FALSE(before == vector) << "the reset vector shares storage with its old copy";
}

TEST(HostMisuse, AnEmptiedHandleVectorIsANewEmptyVector)
{
    SmallScene small;
    Node const node = small.camera;
    expectResetVectorIsNewAndEmpty<NodeVector>(node);
    expectResetVectorIsNewAndEmpty<InputVector>(node.findInput(String("resolution")));
    expectResetVectorIsNewAndEmpty<OutputVector>(node.outputCount() > 0 ? node.output(0ull) : Output());
    expectResetVectorIsNewAndEmpty<PathVector>(small.host.cameraPath());
    expectResetVectorIsNewAndEmpty<LayoutVector>(Layout());
    expectResetVectorIsNewAndEmpty<EnumItemVector>(EnumItem());
    expectResetVectorIsNewAndEmpty<SvgVector>(Svg());
}

TEST(HostMisuse, AnEmptySceneHandleIsRefusedAndTheEngineKeepsItsScene)
{
    Engine engine;
    SmallScene small;
    ASSERT_TRUE(engine.loadScene(small.host));
    struct Loads : EngineObserver {
        int unloading = 0;
        void onSceneUnloading(Scene) override { ++unloading; }
    } loads;
    engine.subscribe(&loads);
    LogCapture log;
    EXPECT_FALSE(engine.loadScene(Scene(nullptr)));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot load an empty scene handle: the engine keeps the scene it has."));
    EXPECT_TRUE(engine.scene() == small.host);
    EXPECT_EQ(loads.unloading, 0);
    engine.unsubscribeAll();
}

// An observer's exception, from the host's thread or an engine thread, goes
// no further: the render runs to its end, later observers still hear the
// same callback, and the host is warned once.
TEST(HostMisuse, AnObserversExceptionIsDroppedAndTheRenderCarriesOn)
{
    for (Callback const when : kCallbacks) {
        for (bool const standard : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(when)) + (standard ? " throws std::runtime_error" : " throws an int"));
            SmallScene small;
            Engine engine;
            Acting thrower(when, [standard] {
                if (standard)
                    throw std::runtime_error("host fault");
                throw 7;
            });
            Counting after;
            ASSERT_TRUE(engine.loadScene(small.host));
            engine.subscribe(&thrower);
            engine.subscribe(&after);
            LogCapture log;
            bool started = false;
            EXPECT_NO_THROW(started = engine.start());
            EXPECT_TRUE(started);
            EXPECT_TRUE(after.calls[int(Callback::End)].waitFor(1)) << "the render did not end";
            EXPECT_TRUE(after.calls[int(when)].waitFor(1)) << "the next observer missed the callback";
            engine.stop(true, false);
            engine.unsubscribeAll();
            std::string const warning = std::string("An engine observer's callback threw an exception (") +
                                        (standard ? "host fault" : "not a std::exception") +
                                        "); it was dropped and the engine carries on.";
            EXPECT_EQ(log.count(LogType::Warning, warning), 1u) << log.dump();
        }
    }
}



// The last copy of the engine let go inside a callback: on a solver's or the
// image thread the engine's end would join the calling thread, on the host's
// it would free the engine under the start that made the call. The engine
// goes on a thread of its own, and every thread it ran ends.
TEST(HostMisuse, TheLastEngineHandleMayGoInsideACallback)
{
    // The thread-pool library then starts no workers of its own, so every
    // thread left over is the engine's.
    tbb::global_control const serial(tbb::global_control::max_allowed_parallelism, 1);
    for (Callback const when : kCallbacks) {
        SCOPED_TRACE(nameOf(when));
        SmallScene small;
        std::size_t const before = taskCount();
        std::mutex mutex;
        std::unique_ptr<Engine> held;
        tq_test::Gate dropped;
        Acting dropper(when, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            if (held) {
                held.reset();
                dropped.open();
            }
        });
        Counting after;
        Engine* engine = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = std::make_unique<Engine>();
            engine = held.get();
            ASSERT_TRUE(engine->loadScene(small.host));
            engine->subscribe(&dropper);
            engine->subscribe(&after);
        }
        // The handle may go while start() runs: it is not touched after.
        engine->start();
        ASSERT_TRUE(dropped.wait()) << "the callback never came";
        EXPECT_TRUE(taskCountFallsTo(before)) << taskCount() << " threads left of " << before;
    }
}

// A scene observer whose every callback does nothing.
struct QuietObserver : SceneObserver {
    void onNodeAdded(Node) override {}
    void onNodeRemoved(Node) override {}
    void onInputAdded(Input) override {}
    void onInputRemoved(Input) override {}
    void onInputChanged(Input) override {}
    void onInputConnected(Input) override {}
    void onBeginEventGroup() override {}
    void onEndEventGroup() override {}
    void onBeginUndoGroup() override {}
    void onEndUndoGroup() override {}
};

// The engine observes a scene of the host's and is destroyed before the
// scene: the scene's next change must not call the engine.
TEST(HostMisuse, AnEngineLeavesTheScenesItObservesWhenItGoes)
{
    SmallScene small;
    {
        Engine engine;
        EXPECT_TRUE(engine.subscribeTo(small.host));
        EXPECT_FALSE(engine.subscribeTo(small.host));
        EXPECT_FALSE(engine.subscribeTo(Scene(nullptr)));
    }
    {
        Engine engine;
        EXPECT_TRUE(engine.subscribeTo(small.host));
        EXPECT_TRUE(engine.unsubscribeFrom(small.host));
        EXPECT_FALSE(engine.unsubscribeFrom(small.host));
        EXPECT_TRUE(engine.subscribeTo(small.host));
    }
    // Both engines are gone; a change calls whoever still observes.
    EXPECT_TRUE(small.camera.findInput(String("resolution")).set(math::Vec2d{40, 40}));
    EXPECT_FALSE(small.make("lambert", "afterwards").isNull());
    EXPECT_TRUE(small.host.removeNode(String("afterwards")));
}

// A scene observer's exception stops at that observer: the change is made,
// the next observer is told of it, and the host is warned.
TEST(HostMisuse, ASceneObserversExceptionIsDropped)
{
    enum class On { NodeAdded, InputChanged, EndEventGroup };
    struct Thrower : QuietObserver {
        On on;
        void onNodeAdded(Node) override
        {
            if (on == On::NodeAdded)
                throw std::runtime_error("added");
        }
        void onInputChanged(Input) override
        {
            if (on == On::InputChanged)
                throw std::runtime_error("changed");
        }
        void onEndEventGroup() override
        {
            if (on == On::EndEventGroup)
                throw 3;
        }
    };
    struct Told : QuietObserver {
        int added = 0, changed = 0, groups = 0;
        void onNodeAdded(Node) override { ++added; }
        void onInputChanged(Input) override { ++changed; }
        void onEndEventGroup() override { ++groups; }
    };
    struct Case {
        On on;
        char const* what;
    };
    for (Case const c : {Case{On::NodeAdded, "added"}, Case{On::InputChanged, "changed"},
                         Case{On::EndEventGroup, "not a std::exception"}}) {
        SCOPED_TRACE(c.what);
        SmallScene small;
        Thrower thrower;
        thrower.on = c.on;
        Told told;
        small.host.subscribe(&thrower);
        small.host.subscribe(&told);
        LogCapture log;
        Node made;
        EXPECT_NO_THROW({
            Scene::EventScope group(small.host);
            made = small.host.createNode(String("lambert"), String("made"), String());
            small.camera.findInput(String("resolution")).set(math::Vec2d{48, 48});
        });
        EXPECT_FALSE(made.isNull());
        EXPECT_EQ(small.camera.findInput(String("resolution")).asVec2(true).x(), 48.0);
        EXPECT_EQ(told.added, 1);
        EXPECT_GE(told.changed, 1);
        EXPECT_EQ(told.groups, 1);
        EXPECT_TRUE(log.has(LogType::Warning, std::string("A scene observer's callback threw an exception (") +
                                                  c.what + "); it was dropped."))
            << log.dump();
        small.host.unsubscribeAll();
    }
}

// An observer that removes the node it is told of, as it is made: the call
// that made it answers an empty handle instead of one of a freed node.
TEST(HostMisuse, ANodeAnObserverRemovesAtOnceIsNotHandedOut)
{
    struct Remover : QuietObserver {
        Scene scene;
        void onNodeAdded(Node node) override { scene.removeNode(node); }
        void onNodeConverted(Node, Node to) override { scene.removeNode(to); }
    };
    struct Case {
        char const* what;
        std::function<Node(Scene&, Node&)> make;
    };
    std::vector<Case> const cases{
        {"createNode", [](Scene& s, Node&) { return s.createNode(String("lambert"), String("doomed"), String()); }},
        {"Node::clone", [](Scene&, Node& n) { return n.clone(false); }},
        {"Node::clone deep", [](Scene&, Node& n) { return n.clone(true); }},
        {"Scene::cloneNode by name", [](Scene& s, Node&) { return s.cloneNode(String("keepMe"), false, true); }},
        {"Node::convertTo", [](Scene&, Node& n) { return n.convertTo(String("orenNayar")); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Remover remover;
        ASSERT_TRUE(remover.scene.loadDefs(String("load-core-nodes-only")));
        Node source = remover.scene.createNode(String("lambert"), String("keepMe"), String());
        ASSERT_FALSE(source.isNull());
        unsigned long long const count = remover.scene.nodeCount();
        remover.scene.subscribe(&remover);
        Node const made = c.make(remover.scene, source);
        EXPECT_TRUE(made.isNull());
        remover.scene.unsubscribe(&remover);
        EXPECT_LE(remover.scene.nodeCount(), count);
    }
}

// A host may build a report of any number: the status line of the simple
// kind truncates the per cent toward zero within the int range, and reads a
// NaN as 0 rather than through an undefined conversion.
TEST(HostMisuse, ASimpleProgressReportOfAnyNumberPrints)
{
    struct Case {
        double fraction;
        char const* line;
    };
    for (Case const c : {Case{std::nan(""), "Load: 0%"}, Case{1e300, "Load: 2147483647%"},
                         Case{-1e300, "Load: -2147483648%"},
                         Case{std::numeric_limits<double>::infinity(), "Load: 2147483647%"},
                         Case{-0.019, "Load: -1%"}, Case{0.999, "Load: 99%"}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(std::string(Progress(String("Load"), c.fraction).toString().buf()), c.line);
    }
}

} // namespace
