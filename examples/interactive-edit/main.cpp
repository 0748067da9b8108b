// A loaded scene rendered with its progress shown, then edited while an
// interactive render runs, through the public SDK alone:
//
//     interactive-edit SCENE OUTPUT_DIR [--size PIXELS] [--spp SAMPLES]
//
// 1. Loads SCENE (qsa, qsx, qsz, a model or a USD stage) and renders it to
//    its sample limit, printing the progress the engine reports.
// 2. Switches to interactive mode, starts again and, once the first live
//    image is in, turns the first Lambert material blue. The engine restarts
//    the render with the edit; the mean colour of the live image before and
//    after the edit is printed.
// 3. Undoes the edit, which the next render would show again, and saves the
//    edited scene beside the images (edited.qsa).
// Progress goes to standard error; the paths written go to standard output.

#include <quelt/core/system/tq_logging.h>
#include <quelt/handles/engine.h>
#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/image.h>
#include <quelt/handles/progress.h>
#include <quelt/handles/quelt_scene_input.h>
#include <quelt/handles/quelt_scene_node.h>
#include <quelt/handles/quelt_scene_scene.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

// Generous limits for a slow machine; the waits end at the event itself.
constexpr std::chrono::seconds kRenderLimit{600};
constexpr std::chrono::seconds kImageLimit{120};

// Until a host subscribes to the log, the library prints it on standard
// error with coloured tags; a subscriber takes it over, here to print it
// plainly on standard error, and drops the library's progress lines
// (LogType::Progress), which are meant for a progress display. Standard
// output is kept for the paths written.
void toStandardError(void*, tq::LogType type, char const* text)
{
    char const* const tags[] = {"[INFO] ", "[WARN] ", "[ERROR] ", ""};
    unsigned const index = static_cast<unsigned>(type);
    if (index < 4)
        std::fprintf(stderr, "%s%s\n", tags[index], text);
}

int g_logContext = 0;

int fail(std::string const& message)
{
    std::fprintf(stderr, "interactive-edit: %s\n", message.c_str());
    return 1;
}

// What the engine reports, kept for the main thread. Callbacks arrive on the
// engine's threads (the solver's for progress and end, the image thread for
// images), so everything is under one lock and waits are on a condition.
class Watcher : public EngineObserver {
public:
    void onStart(String) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_starts;
        m_changed.notify_all();
    }
    void onError(String pass, String message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors += std::string(pass.buf()) + ": " + message.buf() + "\n";
    }
    void onProgress(String, Progress progress) override
    {
        // The path tracer's reports carry what the film holds. During an
        // interactive render the fraction is minus the iteration rate, which
        // is no share of a whole and is not printed.
        Progress::Sampling const s = progress.sampling();
        if (progress.type() == Progress::kTimed && progress.progress() >= 0.0 && progress.progress() <= 1.0)
            std::fprintf(stderr, "progress %5.1f%%, %.1f spp\n", progress.progress() * 100.0, s.samplesPerPixel);
    }
    // The pixels are the engine's and valid only during the call: the mean
    // colour is taken here.
    void onImage(String, Image image) override
    {
        if (!image.isValid())
            return;
        std::array<double, 3> sum{};
        auto const* pixels = image.rgba8();
        unsigned long long const count = image.width() * image.height();
        for (unsigned long long i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] += pixels[i][c] / 255.0;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (double& v : sum)
            v /= double(count);
        m_lastMean = sum;
        m_imageStarts = m_starts;
        ++m_images;
        m_changed.notify_all();
    }
    void onEnd(String) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_ends;
        m_changed.notify_all();
    }

    int starts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_starts;
    }
    int ends()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ends;
    }
    bool waitForEnds(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kRenderLimit, [&] { return m_ends >= count; });
    }
    // Waits for an image made after at least `starts` render starts, and
    // gives its mean colour.
    bool waitForImageAfter(int starts, std::array<double, 3>& mean)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_images = 0;
        if (!m_changed.wait_for(lock, kImageLimit, [&] { return m_images > 0 && m_imageStarts >= starts; }))
            return false;
        mean = m_lastMean;
        return true;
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
    int m_ends = 0;
    int m_images = 0;
    int m_imageStarts = 0;
    std::array<double, 3> m_lastMean{};
    std::string m_errors;
};

struct Options {
    std::string scene;
    std::filesystem::path outputDir;
    double size = 0;            // 0: the scene's own resolution
    double samplesPerPixel = 0; // 0: the scene's own limit
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if ((arg == "--size" || arg == "--spp") && i + 1 < argc) {
            double const value = std::atof(argv[++i]);
            if (!(value >= 1))
                return false;
            (arg == "--size" ? options.size : options.samplesPerPixel) = value;
        } else if (!arg.empty() && arg[0] != '-' && options.scene.empty()) {
            options.scene = arg;
        } else if (!arg.empty() && arg[0] != '-' && options.outputDir.empty()) {
            options.outputDir = arg;
        } else {
            return false;
        }
    }
    return !options.scene.empty() && !options.outputDir.empty();
}

void printMean(char const* when, std::array<double, 3> const& mean)
{
    std::fprintf(stderr, "live image %s the edit: mean colour %.3f %.3f %.3f\n", when, mean[0], mean[1], mean[2]);
}

} // namespace

int main(int argc, char** argv)
{
    tq::subscribeLog(&g_logContext, toStandardError);
    tq::flushStartupMessages();
    Options options;
    if (!parse(argc, argv, options))
        return fail("usage: interactive-edit SCENE OUTPUT_DIR [--size PIXELS] [--spp SAMPLES]");

    Engine engine;
    if (!engine.loadScene(String(options.scene.c_str()), nullptr))
        return fail("could not load " + options.scene);
    // Edits go to the engine's own scene; the engine renders a private copy
    // of it and, in interactive mode, carries each edit over to that copy.
    Scene scene = engine.scene();
    Node camera = scene.camera();
    Node pass = scene.beautyPass();
    if (camera.isNull() || pass.isNull())
        return fail("the scene has no camera or no beauty pass");
    if (options.size > 0)
        camera.findInput(String("resolution")).set(math::Vec2d{options.size, options.size});
    if (options.samplesPerPixel > 0)
        pass.findInput(String("samplesLimit")).set(options.samplesPerPixel / 1000.0);
    std::error_code made;
    std::filesystem::create_directories(options.outputDir, made);
    std::filesystem::path const dir = std::filesystem::absolute(options.outputDir);
    scene.settings(true).findInput(String("outputDir")).set(dir.string().c_str());

    Watcher watcher;
    engine.subscribe(&watcher);

    // 1. A production render to the scene's limit: it writes its images.
    if (!engine.start())
        return fail("the render did not start");
    if (!watcher.waitForEnds(1))
        return fail("the render did not end");
    engine.stop(true, false);
    for (String const& path : engine.writtenImages())
        std::printf("%s\n", path.buf());

    // 2. Interactive mode: the render restarts by itself after each edit.
    NodeVector const lamberts = scene.nodes(String("lambert"), false);
    Node material = lamberts.size() > 0 ? lamberts[0] : Node();
    if (material.isNull())
        return fail("the scene has no Lambert material to edit");
    engine.enableInteractiveMode();
    int const startsBefore = watcher.starts();
    if (!engine.start())
        return fail("the interactive render did not start");
    std::array<double, 3> before{}, after{};
    if (!watcher.waitForImageAfter(startsBefore + 1, before))
        return fail("no live image came");
    printMean("before", before);

    // Undo records every edit of a scene that has it enabled; one group is
    // one step to undo.
    scene.enableUndo();
    scene.pushUndoGroup();
    material.findInput(String("reflectance")).set(math::Rgbad{{0.1, 0.2, 0.9, 1.0}});
    scene.popUndoGroup(String("Turn the material blue"), String("Restore the material's colour"));
    int const startsAtEdit = watcher.starts();
    if (!watcher.waitForImageAfter(startsAtEdit + 1, after))
        return fail("no live image came after the edit");
    printMean("after", after);
    engine.stop(true, false);
    engine.disableInteractiveMode();

    // 3. The edited scene saved, then the edit undone in memory.
    std::filesystem::path const edited = dir / "edited.qsa";
    if (!scene.write(String(edited.string().c_str()), nullptr))
        return fail("could not write " + edited.string());
    std::printf("%s\n", edited.string().c_str());
    if (!scene.undo(1))
        return fail("the edit could not be undone");
    math::Rgbad const restored = material.findInput(String("reflectance")).asRgba();
    std::fprintf(stderr, "after undo, %s reflects %.2f %.2f %.2f\n", material.name().buf(), restored[0], restored[1],
                 restored[2]);

    engine.unsubscribe(&watcher);
    if (!watcher.errors().empty())
        return fail(watcher.errors());
    return 0;
}
