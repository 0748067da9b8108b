// quelt-render: renders a scene file until its own stop condition and writes
// the images its passes name. A small host on the public SDK alone:
//
//     quelt-render SCENE [--output-dir DIR]
//
// Progress goes to stderr, redrawn in place on a terminal; the paths written
// go to stdout, one per line. Ctrl-C stops the render and still writes what
// was rendered. Any failure prints one line and exits with status 1.

#include <quelt/core/system/tq_logging.h>
#include <quelt/handles/engine.h>
#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/quelt_scene_input.h>
#include <quelt/handles/quelt_scene_node.h>
#include <quelt/handles/quelt_scene_scene.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int)
{
    g_interrupted = true;
}

int fail(std::string const& message)
{
    std::fprintf(stderr, "quelt-render: %s\n", message.c_str());
    return 1;
}

std::string formatSeconds(double seconds)
{
    auto s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[64];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lluh %02llum %02llus", s / 3600, s / 60 % 60, s % 60);
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%llum %02llus", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llus", s);
    return text;
}

// Follows the render: draws the progress line and waits for the beauty
// pass to end.
class Host : public EngineObserver {
public:
    Host(String beautyPass, double pixels, double sampleLimit)
        : beauty(std::move(beautyPass)), pixelCount(pixels), limit(sampleLimit), terminal(::isatty(2) != 0)
    {
    }

    void onError(String pass, String message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        clearLine();
        std::fprintf(stderr, "quelt-render: %s%s%s\n", pass.buf(), pass.isEmpty() ? "" : ": ", message.buf());
        errors = true;
    }

    void onProgress(String pass, Progress progress) override
    {
        if (pass != beauty || progress.type() != Progress::kTimed)
            return;
        double const p = progress.progress();
        double const elapsed = double(progress.elapsed());
        // The path tracer reports thousands of samples per second while it
        // samples uniformly, and a fraction once it adapts.
        if (progress.benchmark() > 0)
            samplesPerSecond = double(progress.benchmark()) * 1000.0;
        double fraction = p > 0.0 && p < 1.0 ? p : 0.0;
        double spp = 0.0;
        if (pixelCount > 0 && samplesPerSecond > 0)
            spp = samplesPerSecond * elapsed / pixelCount;
        if (fraction == 0.0 && limit > 0 && spp > 0)
            fraction = spp / limit < 0.9999 ? spp / limit : 0.9999;
        if (p >= 1.0)
            fraction = 1.0;
        std::string left = "?";
        if (fraction > 0.0 && fraction < 1.0)
            left = formatSeconds(elapsed * (1.0 - fraction) / fraction);
        else if (fraction >= 1.0)
            left = "0s";
        char line[256];
        std::snprintf(line, sizeof line, "%5.1f%% | %.0f spp | %.2f Msamples/s | elapsed %s | left %s",
                      fraction * 100.0, spp, samplesPerSecond / 1e6, formatSeconds(elapsed).c_str(), left.c_str());
        std::lock_guard<std::mutex> lock(mutex);
        if (terminal) {
            std::fprintf(stderr, "\r\033[K%s", line);
            lineShown = true;
        } else {
            std::fprintf(stderr, "%s\n", line);
        }
        std::fflush(stderr);
    }

    void onEnd(String pass) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The engine ends a failed start with an empty pass name.
        if (pass == beauty || pass.isEmpty()) {
            ended = true;
            done.notify_all();
        }
    }

    // Waits for the end; a Ctrl-C stops the render, which then ends too.
    void waitForEnd(Engine& engine)
    {
        bool stopSent = false;
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended) {
            done.wait_for(lock, std::chrono::milliseconds(50));
            if (g_interrupted && !stopSent) {
                stopSent = true;
                lock.unlock();
                engine.stop(false, false);
                lock.lock();
            }
            if (!ended && !engine.rendering() && engine.stopped() && stopSent)
                break;
        }
        clearLine();
    }

    bool hadErrors() const { return errors; }

private:
    void clearLine()
    {
        if (terminal && lineShown) {
            std::fprintf(stderr, "\r\033[K");
            lineShown = false;
        }
    }

    String beauty;
    double pixelCount;
    double limit;
    bool terminal;
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    bool errors = false;
    bool lineShown = false;
    double samplesPerSecond = 0.0;
};

// A folder the images can go to: made when missing, refused when something
// that is not a folder stands in its way.
bool prepareOutputDir(std::filesystem::path const& dir, std::string& problem)
{
    std::error_code error;
    if (std::filesystem::is_directory(dir, error))
        return true;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir)) {
        problem = "cannot create output folder '" + dir.string() + "'" + (error ? ": " + error.message() : "");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scenePath;
    std::string outputDir;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--output-dir" && i + 1 < argc)
            outputDir = argv[++i];
        else if (arg == "-h" || arg == "--help") {
            std::printf("usage: quelt-render SCENE [--output-dir DIR]\n");
            return 0;
        } else if (scenePath.empty() && !arg.empty() && arg[0] != '-')
            scenePath = arg;
        else
            return fail("unexpected argument '" + arg + "' (usage: quelt-render SCENE [--output-dir DIR])");
    }
    if (scenePath.empty())
        return fail("no scene given (usage: quelt-render SCENE [--output-dir DIR])");

    // The library logs to standard output; standard output is kept for the
    // paths written, so the log is sent to standard error with the progress.
    std::fflush(stdout);
    FILE* paths = nullptr;
    int const pathsFd = ::dup(1);
    if (pathsFd >= 0 && ::dup2(2, 1) >= 0)
        paths = ::fdopen(pathsFd, "w");
    if (paths == nullptr)
        paths = stdout;
    std::error_code error;
    if (!std::filesystem::is_regular_file(scenePath, error))
        return fail("cannot open scene '" + scenePath + "': no such file");

    Engine engine;
    if (!engine.loadScene(String(scenePath.c_str()), nullptr))
        return fail("cannot read scene '" + scenePath + "'");
    Scene scene = engine.scene();
    Node const camera = scene.camera();
    if (camera.isNull())
        return fail("scene '" + scenePath + "' has no camera");
    Node settings = scene.settings(true);
    std::string problem;
    if (!outputDir.empty()) {
        // Made before it is named: the scene falls back to its own folder
        // for an output folder that does not exist.
        std::string const absolute = std::filesystem::absolute(outputDir).lexically_normal().string();
        if (!prepareOutputDir(absolute, problem))
            return fail(problem);
        if (!settings.findInput(String("outputDir")).set(String(absolute.c_str())))
            return fail("cannot set the output folder");
    }
    if (!prepareOutputDir(std::filesystem::path(scene.outputDir(true).buf()), problem))
        return fail(problem);

    Node const beauty = scene.beautyPass();
    if (beauty.isNull())
        return fail("scene '" + scenePath + "' has no render pass");
    math::Vec2u const size = Scene::resolution(camera, false, true);
    double const pixels = double(size[0]) * double(size[1]);
    Input const limitInput = beauty.findInput(String("samplesLimit"));
    double const limit = limitInput.isNull() ? 0.0 : limitInput.asReal() * 1000.0;

    Host host(beauty.id(), pixels, limit);
    engine.subscribe(&host);
    std::signal(SIGINT, onInterrupt);
    // File times are kept coarser than the clock reads; the margin keeps a
    // short render's own files from looking older than its start.
    auto const renderStart = std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(50);

    if (!engine.start()) {
        engine.unsubscribe(&host);
        return fail("the render did not start");
    }
    host.waitForEnd(engine);
    engine.stop(true, false);
    engine.unsubscribe(&host);
    if (g_interrupted)
        std::fprintf(stderr, "quelt-render: stopped; writing what was rendered\n");

    NodeVector passes;
    passes.push_back(beauty);
    NodeVector const extra = scene.extraPasses();
    for (std::uint64_t i = 0; i < extra.size(); ++i)
        passes.push_back(extra[i]);
    int written = 0;
    for (std::uint64_t i = 0; i < passes.size(); ++i) {
        Node const pass = passes[i];
        String const path = scene.outputPath(pass);
        // A render that runs to its end writes its images itself; what it
        // did not write (a stopped render, a pass that saves no image) is
        // written here, so nothing rendered is lost or written twice.
        std::error_code timeError;
        auto const writtenAt = std::filesystem::last_write_time(path.buf(), timeError);
        if (!timeError && writtenAt >= renderStart) {
            std::fprintf(paths, "%s\n", path.buf());
            ++written;
            continue;
        }
        Input const depthInput = pass.findInput(String("outputDepth"));
        Input const spaceInput = pass.findInput(String("colorSpace"));
        unsigned long long const depth = depthInput.isNull() ? 8 : static_cast<unsigned long long>(depthInput.asInt());
        String const space = spaceInput.isNull() ? String() : spaceInput.asString();
        if (!engine.writeImage(pass.id(), path, depth, space))
            return fail(std::string("cannot write '") + path.buf() + "'");
        std::fprintf(paths, "%s\n", path.buf());
        ++written;
    }
    std::fflush(paths);
    return written > 0 ? 0 : 1;
}
