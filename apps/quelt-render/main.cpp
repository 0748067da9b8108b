// quelt-render: renders a scene until its limits and writes the images its
// passes name. A small host on the public SDK alone:
//
//     quelt-render SCENE [options]        (quelt-render --help lists them)
//
// The options change the loaded scene in memory, never its file. Standard
// output holds only the paths of the images written, one per line, as the
// engine reports them (or what --list, --info, --help and --version were
// asked for). Everything else goes to standard error: the library's log
// (which this host receives by subscribing to it), the progress line
// (redrawn in place on a terminal) and the reason a render ended short of
// its sample limit. Ctrl-C (SIGINT) or SIGTERM stops the render, still
// writes what was rendered and exits with 128 plus the signal's number (130,
// 143); a signal that comes once the render has reached its own end changes
// nothing. Any failure prints one line and exits with 1.

#include "console.h"
#include "options.h"
#include "output_files.h"
#include "progress_line.h"
#include "render_host.h"
#include "scene_overrides.h"
#include "scene_report.h"
#include "standard_descriptors.h"

#include <quelt/handles/engine.h>
#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/quelt_scene_input.h>
#include <quelt/handles/quelt_scene_node.h>
#include <quelt/handles/quelt_scene_scene.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

using namespace quelt_render;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::Engine;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

constexpr int kFinished = 0;
constexpr int kFailed = 1;
// 128 + the signal, as a shell reports a program that a signal ended.
constexpr int kSignalled = 128;

int fail(Console& console, std::string const& message)
{
    console.error(message);
    return kFailed;
}

void printVersion()
{
    std::time_t const built = static_cast<std::time_t>(Engine::buildDate());
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&built));
    std::printf("quelt-render %s (built %s)\n", Engine::version().toString(true).buf(), date);
}

// A model or stage may come without the settings' camera or beauty pass
// that a native scene names: the first camera it holds is taken, and a
// beauty pass of the defaults is made, so that every format renders with
// the same flags.
bool completeScene(Scene& scene, Console& console, std::string& problem)
{
    Node settings = scene.settings(true);
    if (settings.isNull()) {
        problem = "the scene has no settings";
        return false;
    }
    if (scene.camera().isNull()) {
        for (Node const& node : scene.nodes(String(), false)) {
            if (node.isTypeOf(String("camera")) && settings.findInput(String("camera")).set(node)) {
                console.note(std::string("rendering through camera '") + node.id().buf() +
                             "', the first of the scene");
                break;
            }
        }
    }
    if (scene.beautyPass().isNull()) {
        Node const pass = scene.createNode(String("beautyPass"), String(), String());
        if (pass.isNull() || !settings.findInput(String("beautyPass")).set(pass)) {
            problem = "the scene has no render pass, and none could be made";
            return false;
        }
    }
    return true;
}

int render(Options const& options, Console& console)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.scene, error)) {
        std::filesystem::file_status const status = std::filesystem::status(options.scene, error);
        char const* const why = std::filesystem::is_directory(status) ? "it is a folder, not a scene file"
                                : std::filesystem::exists(status)     ? "it is not a regular file"
                                                                      : "no such file";
        return fail(console, "cannot open scene '" + options.scene + "': " + why);
    }

    catchStopSignals();
    Engine engine;
    bool const loaded = engine.loadScene(String(options.scene.c_str()), nullptr);
    if (int const signal = g_stopSignal; signal != 0) {
        console.error(std::string("stopped by ") + signalName(signal) +
                      " while reading the scene; nothing was rendered");
        return kSignalled + signal;
    }
    if (!loaded)
        return fail(console, "cannot read scene '" + options.scene + "'");
    Scene scene = engine.scene();
    std::string problem;
    if (!completeScene(scene, console, problem))
        return fail(console, problem);
    problem = applyOptions(scene, options, console);
    if (!problem.empty())
        return fail(console, problem);

    if (!options.list.empty()) {
        printList(scene, options.list);
        return kFinished;
    }
    if (options.info) {
        printInfo(scene, options.scene);
        return kFinished;
    }

    if (scene.camera().isNull())
        return fail(console, "scene '" + options.scene + "' has no camera");
    if (!prepareOutputDir(std::filesystem::path(scene.outputDir(true).buf()), problem))
        return fail(console, problem);
    Node const beauty = scene.beautyPass();
    // -o writes the file it names or none: never another name the scene's
    // rules would make of it.
    if (std::filesystem::path const asked = requestedOutput(options); !asked.empty()) {
        std::filesystem::path const named = std::filesystem::path(scene.outputPath(beauty).buf()).lexically_normal();
        if (named != asked)
            return fail(console, "cannot write '" + asked.string() + "' as named: the scene would write '" +
                                     named.string() + "'");
    }
    if (!checkImagesWritable(scene, beauty, problem))
        return fail(console, problem);
    if (options.fresh && !removeRenderState(scene, beauty, problem))
        return fail(console, problem);

    StopRule const rule = stopRuleOf(beauty);
    if (rule.endless())
        console.warning("the Atlas integrator has neither a sample nor a time limit here: it renders until "
                        "stopped (Ctrl-C); --spp or --time gives it one");
    if (int const signal = g_stopSignal; signal != 0) {
        console.error(std::string("stopped by ") + signalName(signal) +
                      " before the render began; nothing was rendered");
        return kSignalled + signal;
    }
    RenderHost host(console, beauty.id(), rule);
    engine.subscribe(&host);
    if (!engine.start()) {
        engine.unsubscribe(&host);
        return host.failed() ? kFailed : fail(console, "the render did not start");
    }
    host.waitForEnd(engine);
    engine.stop(true, false);
    engine.unsubscribe(&host);
    if (host.failed())
        return kFailed;
    // A stop that came after the render's own end left its images whole.
    int const stopSignal = host.finished() ? 0 : g_stopSignal.load();

    // The writer logged why the file could not be written (the render's own
    // write at its end, or the one here): the last line gives it too.
    if (std::string failed; !writeMissingImages(engine, scene, beauty, problem, failed)) {
        std::string const why = console.libraryErrorNaming(failed);
        return fail(console, why.empty() ? problem : problem + ": " + why);
    }
    StringVector const written = engine.writtenImages();
    for (String const& path : written)
        std::fprintf(stdout, "%s\n", path.buf());
    if (written.empty())
        return fail(console, "no image was written");
    return stopSignal != 0 ? kSignalled + stopSignal : kFinished;
}

// Standard output is what a script reads: the paths written, or the list,
// facts, help or version asked for. When it could not take them (a full
// disk, a closed descriptor, a reader gone), the run has not delivered them,
// and an otherwise finished run fails with the reason.
int withStandardOutput(int status)
{
    errno = 0;
    bool const flushed = std::fflush(stdout) == 0;
    int const why = errno;
    if (flushed && std::ferror(stdout) == 0)
        return status;
    std::fprintf(stderr, "quelt-render: cannot write to standard output%s%s\n", why != 0 ? ": " : "",
                 why != 0 ? std::strerror(why) : "");
    return status == kFinished ? kFailed : status;
}

} // namespace

int main(int argc, char** argv)
{
    holdClosedStandardDescriptors();
    ParsedOptions const parsed = parseOptions(argc, argv);
    if (!parsed.ok()) {
        std::fprintf(stderr, "quelt-render: %s\n", parsed.error.c_str());
        return kFailed;
    }
    Options const& options = parsed.options;
    if (options.help) {
        std::fputs(helpText().c_str(), stdout);
        return withStandardOutput(kFinished);
    }
    if (options.version) {
        printVersion();
        return withStandardOutput(kFinished);
    }
    int status = kFinished;
    {
        Console console(options.verbosity);
        LogPrinter const log(console);
        status = render(options, console);
    }
    // The engine is gone and every file it wrote is closed. What is left
    // is the libraries' own teardown at exit (the image library's chain of
    // some 260 libraries, its thread pools), which saves nothing and took
    // 10-20 ms, on a loaded machine up to 0.2 s: the process ends without it.
    status = withStandardOutput(status);
    std::fflush(stderr);
    std::_Exit(status);
}
