// The Atlas solver's iteration loop, driven through real renders of a small
// image by a solver whose per-worker work walks its job and counts the
// pixels it visits: every pixel once per iteration whatever the job
// stealing did, the ends of a render (target, stop, abort, floating-point
// failure), the writes due at each, and render-state files saved, resumed
// and, when damaged, kept aside.

#include "tests/engine/solver_test_support.h"

#include "engine/film/qsi_check.h"
#include "engine/solvers/tiki.h"
#include "engine/threads/atomic.h"
#include "engine/threads/spin.h"
#include "quelt_sdk/scenefile/qsi_header.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <cfenv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using namespace solver_test;
using tq::LogType;
using tq::quelt::Atomic;
using tq::quelt::ThreadOld;
using tq::quelt::Tiki;
using tq::quelt::TikiThread;
using tq::quelt::uint2;

constexpr unsigned long long kHash = 4242;
constexpr std::uint32_t kNever = 0xFFFFFFFFu;

// Walks its job pixel by pixel as the per-sample driver does (a split
// request served before every pixel), counting every pixel it visits and,
// as samples, those of the render region.
class CountingTiki : public Tiki {
public:
    explicit CountingTiki(Node pass) : Tiki(std::move(pass)) {}
    // The render thread calls this part's slots: it goes first.
    ~CountingTiki() override { join(); }

    void join()
    {
        if (renderThread.joinable())
            renderThread.join();
    }

    void onStartThread(ThreadOld& thread) override
    {
        auto& w = static_cast<TikiThread&>(thread);
        jobs.fetch_add(1);
        w.clearFpuState();
#if defined(__x86_64__) || defined(__i386__)
        constexpr unsigned int kFlushBits = (1u << 15) | (1u << 6);
        if ((_mm_getcsr() & kFlushBits) != kFlushBits)
            flushOff = true;
#endif
        std::uint32_t const pass = w.firstPass;
        if (pass == stopAt)
            stopRequest();
        if (pass == abortAt)
            abortRequest();
        // Worker 0 holds its band until another worker asks it for part of
        // it, so every run of several workers splits a job. The others start
        // only once it holds: finished before, they would find it idle.
        bool hold = forceSplits && w.index == 0 && heldPass != pass && pool.workers.size > 1;
        if (hold) {
            zeroHolds.store(pass, std::memory_order_release);
        } else if (forceSplits && w.index != 0) {
            tq::quelt::SpinWait spin;
            while (zeroHolds.load(std::memory_order_acquire) != pass)
                spin.pause();
        }
        uint2 const resolution = camera->sensor.resolution;
        uint2 const origin = camera->sensor.regionOffset;
        uint2 const size = camera->sensor.regionSize;
        while (w.passes.load(std::memory_order_relaxed) != 0) {
            pool.onSplitJobIfRequested(w);
            if (hold) {
                hold = false;
                heldPass = pass;
                tq::quelt::SpinWait spin;
                while (Atomic::Get(w.shareSlot) == ThreadOld::kNoSlot)
                    spin.pause();
                pool.onSplitJobIfRequested(w);
            }
            uint2 const p = w.current;
            visits[std::size_t(p.y) * resolution.x + p.x].fetch_add(1);
            bool const inRegion =
                p.x >= origin.x && p.x < origin.x + size.x && p.y >= origin.y && p.y < origin.y + size.y;
            if (inRegion) {
                // What the film's image and the render state count.
                ++film.buffers.production.sampleCounts(p.x, p.y);
                ++w.passSamples;
            }
            if (!w.nextPixel())
                break;
        }
        if (raiseFpErrors) {
            std::feraiseexcept(FE_DIVBYZERO);
            if (!w.checkFpuState() && !w.failed.exchange(true))
                notifyError(w.fpuStatus());
        }
    }

    bool onWriteImage(Node, String path, unsigned long long, String,
                      tq::quelt::Vector2d<tq::quelt::float3, true> const*) override
    {
        writes.push_back(str(path));
        return true;
    }

    std::vector<std::atomic<std::uint32_t>> visits;
    std::atomic<std::uint32_t> jobs{0};
    std::atomic<bool> flushOff{false};
    bool forceSplits = true;
    bool raiseFpErrors = false;
    std::uint32_t stopAt = kNever;
    std::uint32_t abortAt = kNever;
    std::uint32_t heldPass = kNever; // worker 0's alone
    std::atomic<std::uint32_t> zeroHolds{kNever};
    std::vector<std::string> writes; // the render thread's alone
};

class TikiLoop : public SolverScene {
protected:
    static constexpr std::uint32_t kWidth = 8;
    static constexpr std::uint32_t kHeight = 20;

    void SetUp() override
    {
        SolverScene::SetUp();
        setResolution(kWidth, kHeight);
        // What a render state is checked against when a render resumes.
        ASSERT_TRUE(cameraNode.findInput("resolution").set(tq::math::Vec2d{kWidth, kHeight}));
    }

    void setThreads(long long n) { ASSERT_TRUE(settings.findInput("threads").set(n)); }

    std::unique_ptr<CountingTiki> solver(std::uint32_t targetSamples)
    {
        auto tiki = std::make_unique<CountingTiki>(beauty);
        tiki->visits = std::vector<std::atomic<std::uint32_t>>(kWidth * kHeight);
        tiki->parameters.renderLevelSamples = targetSamples;
        tiki->subscribe(&observer);
        return tiki;
    }

    // Starts the render and waits until its thread has ended.
    void render(CountingTiki& tiki, unsigned long long hash = kHash)
    {
        tiki.start(scene->view(), hash);
        tiki.join();
    }

    std::string qsi() const { return at("shot.qsi"); }

    RecordingObserver observer;
};

TEST_F(TikiLoop, EveryPixelOncePerIterationUntilTheRegionsTarget)
{
    for (long long n : {1, 3, 16}) {
        SCOPED_TRACE(testing::Message() << n << " workers");
        std::filesystem::remove(qsi());
        setThreads(n);
        // A region of 5 x 4 pixels: three samples per pixel of it are 60
        // samples, 3 iterations; the image's 160 pixels would need 24.
        scene->camera->sensor.regionOffset = {1, 2};
        scene->camera->sensor.regionSize = {5, 4};
        auto tiki = solver(3);
        tq_test::LogCapture log;
        render(*tiki);

        EXPECT_EQ(tiki->pool.workers.size, 0u); // released at the end
        EXPECT_EQ(tiki->iterations, 3u);
        EXPECT_EQ(tiki->samples, 60u);
        for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
            ASSERT_EQ(tiki->visits[i].load(), 3u) << "pixel " << i % kWidth << ", " << i / kWidth;
        // Worker 0 gives part of its band away in every run.
        if (n > 1) {
            EXPECT_GT(tiki->jobs.load(), 3u * n);
        }
        EXPECT_FALSE(tiki->flushOff.load());
        EXPECT_FALSE(tiki->failed || tiki->stopped || tiki->aborted);
        // No scene emitter: the mode is the camera-side one.
        EXPECT_EQ(tiki->tikiMode, tq::quelt::kTikiPpt);

        // The final image, then the render state of the final iteration.
        EXPECT_EQ(tiki->writes, std::vector<std::string>{at("shot.exr")});
        tq::quelt_sdk::QsiHeader header;
        ASSERT_TRUE(header.read(String(qsi().c_str()), nullptr));
        EXPECT_EQ(header.iterations, 3u);
        EXPECT_EQ(header.sceneHash, kHash);
        EXPECT_TRUE(log.has(LogType::Info, "Saved QSI: " + qsi() + " [3 4242]")) << log.dump();
        EXPECT_EQ(observer.count("end"), 1);
        EXPECT_EQ(observer.count("error"), 0);
        observer.events.clear();
    }
}

TEST_F(TikiLoop, StopWritesWhatIsDueAbortWritesNothing)
{
    struct Case {
        bool abort;
        bool interactive;
        std::uint32_t iterations;
        bool written;
    };
    Case const cases[] = {
        {false, false, 2, true}, // the run under way completes, then the writes
        {true, false, 2, false},
        {false, true, 2, false}, // interactive: ends right after the run
    };
    setThreads(3);
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.abort ? "abort" : "stop") << (c.interactive ? " interactive" : ""));
        std::filesystem::remove(qsi());
        auto tiki = solver(tq::quelt::kNoSampleLimit);
        tiki->interactive = c.interactive;
        (c.abort ? tiki->abortAt : tiki->stopAt) = 1;
        render(*tiki);

        EXPECT_EQ(tiki->iterations, c.iterations);
        EXPECT_EQ(tiki->aborted, c.abort);
        EXPECT_EQ(tiki->stopped, !c.abort);
        EXPECT_FALSE(tiki->failed);
        EXPECT_EQ(tiki->writes.size(), c.written ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(qsi()), c.written);
        // Interactive renders show every iteration; the others the first
        // and, when stopped, the last.
        int const images = observer.count("image");
        EXPECT_EQ(images, c.interactive ? 1 : (c.abort ? 1 : 2));
        observer.events.clear();
    }
}

TEST_F(TikiLoop, SevenFloatingPointErrorsFailTheRender)
{
    for (long long n : {1, 3}) {
        SCOPED_TRACE(testing::Message() << n << " workers");
        std::filesystem::remove(qsi());
        setThreads(n);
        auto tiki = solver(tq::quelt::kNoSampleLimit);
        tiki->raiseFpErrors = true;
        tiki->forceSplits = false;
        render(*tiki);

        EXPECT_TRUE(tiki->failed);
        if (n == 1) {
            EXPECT_EQ(tiki->iterations, 6u); // the seventh run failed
        }
        EXPECT_TRUE(tiki->writes.empty());
        EXPECT_FALSE(std::filesystem::exists(qsi()));
        // Each worker that reached the limit in the failing run says so.
        EXPECT_GE(observer.count("error beauty thread "), 1) << testing::PrintToString(observer.events);
        EXPECT_LE(observer.count("error beauty thread "), n);
        EXPECT_EQ(observer.count("error beauty A floating point error has occurred."), 1);
        EXPECT_EQ(observer.count("end"), 1);
        observer.events.clear();
    }
}

TEST_F(TikiLoop, PostProcessingWritesTheLastImageTwice)
{
    setThreads(2);
    ASSERT_TRUE(beauty.findInput("denoiseImage").set("atEnd"));
    auto tiki = solver(2);
    render(*tiki);
    EXPECT_EQ(tiki->writes, (std::vector<std::string>{at("shot_nopost.exr"), at("shot.exr")}));
}

TEST_F(TikiLoop, ResumedRenderAtItsTargetRunsNoPass)
{
    setThreads(2);
    {
        auto first = solver(4);
        render(*first);
        ASSERT_TRUE(std::filesystem::exists(qsi()));
    }
    observer.events.clear();
    auto resumed = solver(4);
    tq_test::LogCapture log;
    render(*resumed);
    ASSERT_TRUE(resumed->resumed) << log.dump();
    EXPECT_EQ(resumed->jobs.load(), 0u);
    EXPECT_EQ(resumed->iterations, 4u);
    EXPECT_EQ(resumed->samples, 4u * kWidth * kHeight);
    EXPECT_EQ(resumed->writes, std::vector<std::string>{at("shot.exr")});
    EXPECT_TRUE(log.has(LogType::Info, "Saved QSI: " + qsi() + " [4 4242]")) << log.dump();
}

std::string bytesOf(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void putBytes(std::string const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(TikiLoop, DamagedRenderStateIsSaidOnceKeptAndRenderedAfresh)
{
    setThreads(2);
    {
        auto first = solver(2);
        render(*first);
    }
    // The whole state of two iterations, to damage.
    std::string const whole = bytesOf(qsi());
    ASSERT_GT(whole.size(), 100u);
    auto withWord = [&](std::size_t at, std::size_t bytes) {
        std::string damaged = whole;
        damaged.replace(at, bytes, bytes, '\xff');
        return damaged;
    };
    std::string random(512, '\0');
    std::mt19937 bits(229);
    for (char& c : random)
        c = static_cast<char>(bits());
    // The packed bytes of the last block, its framing whole.
    std::string unpackable = whole;
    for (std::size_t i = whole.size() - 8; i < whole.size() - 4; ++i)
        unpackable[i] = static_cast<char>(~unpackable[i]);

    struct Case {
        char const* name;
        std::string bytes;
        std::string reason;
    };
    Case const cases[] = {
        {"empty", "", "it is empty"},
        {"random", random, "its header: wrong file ID"},
        {"text", "the render state of the shot, 2 iterations\n", "its header: wrong file ID"},
        {"truncated", whole.substr(0, whole.size() / 2), "it ends inside its colour sums block"},
        {"huge word at 8", withWord(8, 8),
         "it claims version 18446742974197923847, newer than this program writes (7)"},
        {"huge word at 16", withWord(16, 8),
         "it claims 1099511627775 iterations, more than a render counts (4294967295)"},
        {"huge word at 24", withWord(24, 8), "its header: failed to read preview buffer"},
        // The word that once resumed 18,446,742,974,197,923,842 samples.
        {"huge half word at 24", withWord(24, 4),
         "it claims 18446742974197923842 iterations, more than a render counts (4294967295)"},
        {"huge word at 64", withWord(64, 8), "its host list block is damaged"},
        {"unpackable", unpackable, "its data cannot be unpacked"},
    };
    std::string const kept = qsi() + ".damaged";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(kept);
        putBytes(qsi(), c.bytes);
        auto tiki = solver(2);
        tq_test::LogCapture log;
        render(*tiki);

        std::vector<std::string> said;
        for (auto const& [type, text] : log.entries())
            if (text.rfind("Render state ", 0) == 0)
                said.push_back(text);
        ASSERT_EQ(said.size(), 1u) << log.dump();
        EXPECT_EQ(said[0], "Render state " + qsi() + " is unreadable (" + c.reason + "): it is kept as " + kept +
                               " and not resumed from.");
        EXPECT_TRUE(log.has(LogType::Warning, said[0]));
        EXPECT_EQ(bytesOf(kept), c.bytes);
        // A fresh render, and a whole state of its own under the name.
        EXPECT_FALSE(tiki->resumed);
        EXPECT_EQ(tiki->iterations, 2u);
        EXPECT_EQ(tiki->samples, 2u * kWidth * kHeight);
        EXPECT_EQ(tq::quelt::checkQsi(String(qsi().c_str())).state, tq::quelt::QsiCheck::State::Readable);
    }

    // A damaged temporary file beside a whole final one: the final one resumes.
    std::string const temp = qsi() + ".tmp";
    putBytes(qsi(), whole);
    putBytes(temp, random);
    auto tiki = solver(3);
    tq_test::LogCapture log;
    render(*tiki);
    EXPECT_TRUE(log.has(LogType::Warning, "Render state " + temp +
                                              " is unreadable (its header: wrong file ID): it is kept as " + temp +
                                              ".damaged and not resumed from."))
        << log.dump();
    EXPECT_TRUE(tiki->resumed);
    EXPECT_EQ(tiki->iterations, 3u);
    EXPECT_EQ(bytesOf(temp + ".damaged"), random);
}

TEST_F(TikiLoop, FailedSaveIsAnErrorOfThePassAndTheRenderGoesOn)
{
    // The output folder lies below a regular file: nothing can be made there.
    std::string const blocker = at("blocker");
    std::filesystem::create_directories(out);
    std::ofstream(blocker) << "x";
    Node override = make("outputImagePath", "where");
    ASSERT_TRUE(override.findInput("dir").set(String((blocker + "/out").c_str())));
    ASSERT_TRUE(override.findInput("file").set("shot"));
    ASSERT_TRUE(beauty.findInput("overridePath").set(override));
    // A render state is due from the first iteration on.
    ASSERT_TRUE(beauty.findInput("saveQsi").set(1LL));
    setThreads(2);
    auto tiki = solver(3);
    tq_test::LogCapture log;
    render(*tiki);

    std::string const path = blocker + "/out/shot.qsi";
    ASSERT_EQ(str(tiki->stateFilePath), path);
    // Each failed save is an error of the pass, with the system's reason.
    for (char const* cycle : {" [1 4242]: ", " [3 4242]: "}) {
        std::string const said = "error beauty Failed to save QSI: " + path + cycle;
        bool found = false;
        for (std::string const& event : observer.events)
            found = found || (event.rfind(said, 0) == 0 && event.find("Not a directory") != std::string::npos);
        EXPECT_TRUE(found) << said;
    }
    EXPECT_EQ(tiki->iterations, 3u);
    EXPECT_FALSE(tiki->failed);
    EXPECT_EQ(tiki->writes.size(), 1u);
    EXPECT_EQ(observer.count("end"), 1);
}

} // namespace
