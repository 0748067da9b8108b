/*
 * Gives solver tests their surroundings: SolverScene builds the scene, a test puts a TestSolver on
 * its beauty pass, and setParameter feeds that solver text settings. What the solver base asks for
 * ends up in TestSolver's counters and lists, and what it announces ends up as text lines in a
 * subscribed RecordingObserver. The observer guards its lists with a mutex, since solvers may
 * notify from several threads. FakeClock swaps a tick source shared by the whole process, so a
 * test holds one at a time and creates it before starting a timer.
 */
#pragma once

// A solver that renders nothing, an observer that records what it hears, a
// clock the test moves by hand, and an engine scene whose render copy holds
// settings, a beauty pass and a camera, with its outputs in a scratch folder.

#include "engine/base/quelt_observer.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"
#include "engine/util/timer.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace solver_test {

using tq::String;
using tq::quelt::SolverOld;
using tq::quelt::SolverParameter;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Node;

inline std::string str(String const& s)
{
    return std::string(s.buf());
}

using tq_test::TempDir;

// One line per event: "start beauty", "progress beauty <status line>", ...
class RecordingObserver : public tq::quelt::QueltObserver {
public:
    void onStart(String pass) override { add("start", pass); }
    void onStatus(String pass, String message) override { add("status", pass, message); }
    void onError(String pass, String message) override { add("error", pass, message); }
    void onProgress(String pass, tq::quelt_sdk::Progress progress) override
    {
        {
            // The report and its text line are added under one lock, so another thread cannot get
            // its own progress in between and the two lists keep the same order.
            std::lock_guard<std::mutex> lock(m_mutex);
            reports.push_back(progress);
            events.push_back("progress " + str(pass) + " " + str(progress.toString()));
        }
        m_added.notify_all();
    }
    void onImage(String pass, tq::quelt_sdk::Image image) override
    {
        // add takes the mutex itself and std::mutex is not recursive, so it has to return before
        // the lock for the image list is taken.
        add("image", pass);
        std::lock_guard<std::mutex> lock(m_mutex);
        images.push_back(image);
    }
    void onPause(String pass) override { add("pause", pass); }
    void onStop(String pass) override { add("stop", pass); }
    void onAbort(String pass) override { add("abort", pass); }
    void onEnd(String pass) override { add("end", pass); }
    void doEvents() override {}

    int count(std::string const& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return countLocked(prefix);
    }
    // True once `n` events start with the prefix; false when `limit` passed first.
    bool waitForCount(std::string const& prefix, int n,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        // wait_for runs the predicate with the mutex held, so it must call countLocked; count
        // would try to lock the same mutex again.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_added.wait_for(lock, limit, [&] { return countLocked(prefix) >= n; });
    }

    // Tests read these lists directly, without the mutex, so only at a point where no other thread
    // can still be notifying.
    std::vector<std::string> events;
    std::vector<tq::quelt_sdk::Progress> reports;
    std::vector<tq::quelt_sdk::Image> images;

private:
    // The caller holds m_mutex. A prefix matches only at the start of a line, so "stop" counts
    // "stop beauty" but not an error whose message mentions a stop.
    int countLocked(std::string const& prefix) const
    {
        int n = 0;
        for (std::string const& e : events)
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void add(char const* what, String const& pass, String const& message = String())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string line = std::string(what) + " " + str(pass);
        if (!message.isEmpty())
            line += " " + str(message);
        events.push_back(line);
        m_added.notify_all();
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
};

// Renders nothing: it records what the base asks of it.
class TestSolver : public SolverOld {
public:
    explicit TestSolver(Node pass, bool resumes = false) : SolverOld(std::move(pass)), resumes(resumes) {}

    bool onSupportsResume() const override { return resumes; }
    // Returning true tells the base that the parameter is dealt with, and the base then leaves its
    // own value alone.
    bool onParameter(SolverParameter const& p) override
    {
        if (p.name == ownParameter) {
            ++ownParameterCalls;
            return true;
        }
        return false;
    }
    void onCreateThreads(unsigned int count) override { threadsCreated = count; }
    void onStart() override
    {
        ++starts;
        notifyStart();
    }
    void onStartThread(tq::quelt::ThreadOld&) override {}
    // Notes the path, bit depth and colour space as one line and ignores the pixels. Clearing
    // writeSucceeds makes the solver see a failed write.
    bool onWriteImage(Node, String path, unsigned long long bitDepth, String colorSpace,
                      tq::quelt::Vector2d<tq::quelt::float3, true> const*) override
    {
        writes.push_back(str(path) + " " + std::to_string(bitDepth) + " " + str(colorSpace));
        return writeSucceeds;
    }

    bool resumes = false;
    bool writeSucceeds = true;
    String ownParameter;
    int ownParameterCalls = 0;
    unsigned int threadsCreated = 0;
    int starts = 0;
    std::vector<std::string> writes;
};

// The clock every Timer reads while a test holds one of these; it starts at
// 1 s and moves only when told.
class FakeClock {
public:
    FakeClock()
    {
        // The shared ticks are reset before the source is installed, so no timer can read a time
        // left by an earlier FakeClock.
        now() = 1'000'000'000ull;
        tq::quelt::impl::setTimerTickSource(&FakeClock::read);
    }
    ~FakeClock() { tq::quelt::impl::setTimerTickSource(nullptr); }
    // A copy's destructor would take the tick source away while the first clock is still in use.
    FakeClock(FakeClock const&) = delete;
    FakeClock& operator=(FakeClock const&) = delete;

    // Ticks are nanoseconds: advance(60) adds 60'000'000'000.
    void advance(double seconds) { now() += static_cast<std::uint64_t>(seconds * 1e9); }

private:
    // The tick source is a plain function without an object, so the time has to be static. It is
    // atomic because other threads may read it while the test moves it.
    static std::atomic<std::uint64_t>& now()
    {
        static std::atomic<std::uint64_t> ticks{0};
        return ticks;
    }
    static std::uint64_t read() { return now().load(); }
};

// An engine scene on the core node definitions: settings naming the beauty
// pass and the camera, outputs called "shot" in a scratch folder.
class SolverScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<tq::quelt::Scene>();
        sdk = scene->sdkScene.get();
        // A failed ASSERT in SetUp makes gtest skip the test body, so tests can use the nodes
        // without checking them.
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        settings = Node(sdk->settings(true));
        beauty = make("beautyPass", "beauty");
        cameraNode = make("camera", "cam");
        ASSERT_TRUE(settings.findInput("beautyPass").set(beauty));
        ASSERT_TRUE(settings.findInput("camera").set(cameraNode));
        ASSERT_TRUE(settings.findInput("outputName").set("shot"));
        ASSERT_TRUE(settings.findInput("outputDir").set(String(out.c_str())));
        ASSERT_TRUE(beauty.findInput("outputExt").set(".exr"));
        // The camera node's default resolution.
        setResolution(500, 500);
    }

    Node make(char const* type, char const* name)
    {
        return Node(sdk->createNode(String(type), String(name), String()));
    }

    // The region is set along with the resolution and covers the full frame, so the pixel count is
    // simply width times height: 10 by 10 gives the 100 pixels the progress tests reckon with.
    void setResolution(std::uint32_t width, std::uint32_t height)
    {
        tq::quelt::Camera& camera = *scene->camera;
        camera.sensor.resolution = {width, height};
        camera.sensor.regionOffset = {0, 0};
        camera.sensor.regionSize = {width, height};
    }

    static void setParameter(SolverOld& solver, char const* name, char const* value)
    {
        solver.parameter(SolverParameter{solver.pass, String(name), String(value)});
    }

    std::string at(char const* file) const { return out + "/" + file; }

    TempDir tmp;
    // Must stay below tmp, because members are initialised in the order they are declared and this
    // one calls tmp.dir. Destruction runs backwards, so the scene and its nodes go before tmp
    // does.
    std::string out = tmp.dir("out");
    std::unique_ptr<tq::quelt::Scene> scene;
    // Points into the object scene owns, so it is valid only while scene lives.
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    Node settings;
    Node beauty;
    Node cameraNode;
};

} // namespace solver_test
