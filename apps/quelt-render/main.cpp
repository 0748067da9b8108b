// quelt-render: renders a scene file until its own stop condition and writes
// the images its passes name. A small host on the public SDK alone:
//
//     quelt-render SCENE [--output-dir DIR]
//
// Standard output holds only the paths of the images written, one per line,
// as the engine reports them. Everything else goes to standard error: the
// library's log (which this host receives by subscribing to it), the
// progress line (redrawn in place on a terminal) and the reason a render
// ended short of its sample limit. Colour is used on a terminal only, and
// never when NO_COLOR is set. Ctrl-C stops the render and still writes what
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

char const* const kUsage = "usage: quelt-render SCENE [--output-dir DIR]";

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

// ---- Standard error -----------------------------------------------------------------------

// Standard error is shared by the log, the progress line and the host's own
// lines; one lock keeps their lines whole, and a redrawn progress line is
// cleared before anything else is written.
class Console {
public:
    Console()
        : m_terminal(::isatty(2) != 0),
          m_colour(m_terminal && (std::getenv("NO_COLOR") == nullptr || *std::getenv("NO_COLOR") == '\0'))
    {
    }

    bool terminal() const { return m_terminal; }

    // A whole line, after clearing the progress line.
    void line(char const* tag, char const* colour, char const* text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clearProgress();
        if (tag != nullptr && m_colour)
            std::fprintf(stderr, "%s%s\033[0m %s\n", colour, tag, text);
        else if (tag != nullptr)
            std::fprintf(stderr, "%s %s\n", tag, text);
        else
            std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    }

    // The progress line: redrawn in place on a terminal, one line each
    // otherwise.
    void progress(std::string const& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_terminal) {
            std::fprintf(stderr, "\r\033[K%s", text.c_str());
            m_progressShown = true;
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        std::fflush(stderr);
    }

    void endProgress()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_progressShown) {
            std::fputc('\n', stderr);
            m_progressShown = false;
        }
    }

private:
    void clearProgress()
    {
        if (m_progressShown) {
            std::fputs("\r\033[K", stderr);
            m_progressShown = false;
        }
    }

    std::mutex m_mutex;
    bool const m_terminal;
    bool const m_colour;
    bool m_progressShown = false;
};

// The library's log, received as its subscriber: nothing the library logs
// reaches standard output.
class LogPrinter {
public:
    explicit LogPrinter(Console& console) : m_console(console)
    {
        subscribeLog(this, &LogPrinter::receive);
        flushStartupMessages();
    }
    ~LogPrinter() { unsubscribeLog(this); }
    LogPrinter(LogPrinter const&) = delete;
    LogPrinter& operator=(LogPrinter const&) = delete;

private:
    static void receive(void* context, LogType type, char const* text)
    {
        auto* self = static_cast<LogPrinter*>(context);
        switch (type) {
        case LogType::Info: self->m_console.line("[INFO]", "\033[96m", text); break;
        case LogType::Warning: self->m_console.line("[WARN]", "\033[93m", text); break;
        case LogType::Error: self->m_console.line("[ERROR]", "\033[91m", text); break;
        case LogType::Custom: self->m_console.line(nullptr, nullptr, text); break;
        default: break; // the library's own task progress: the render's is drawn from its reports
        }
    }

    Console& m_console;
};

// ---- Progress -----------------------------------------------------------------------------

std::string formatSeconds(double seconds)
{
    // Past a day an estimate says nothing; it also keeps the conversion in range.
    constexpr double kLongest = 86400.0 * 365.0;
    if (!(seconds < kLongest))
        return "?";
    auto const s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[64];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lluh %02llum %02llus", s / 3600, s / 60 % 60, s % 60);
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%llum %02llus", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llus", s);
    return text;
}

std::string formatSamples(double samples)
{
    char text[64];
    bool const whole = samples == static_cast<double>(static_cast<unsigned long long>(samples));
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.1f", samples);
    return text;
}

// Draws the progress line from the path tracer's reports: its fraction
// (which never goes backwards), the samples per pixel its film holds, and,
// when the render ends, why it ended short of the limit.
class ProgressLine {
public:
    explicit ProgressLine(Console& console) : m_console(console) {}

    void show(Progress const& report)
    {
        double const p = report.progress();
        Progress::Sampling const s = report.sampling();
        // Above 1: post-processing codes; the images follow, then completion.
        if (p > 1.0 || p < 0.0)
            return;
        double const elapsed = double(report.elapsed());
        // Nothing to extrapolate from before the first whole second.
        std::string left = "?";
        if (p >= 1.0)
            left = "0s";
        else if (p > 0.0 && elapsed > 0.0)
            left = formatSeconds(elapsed * (1.0 - p) / p);
        char head[64];
        std::snprintf(head, sizeof head, "%5.1f%%", p * 100.0);
        std::string text = head;
        text += " | " + formatSamples(s.samplesPerPixel) + " spp";
        if (s.samplesLimit != 0 && s.samplesLimit != kNoLimit)
            text += " | limit " + std::to_string(s.samplesLimit);
        text += " | elapsed " + formatSeconds(elapsed);
        if (p < 1.0)
            text += " | left " + left;
        // The same line again tells nothing (a log file would fill with it).
        std::lock_guard<std::mutex> lock(m_mutex);
        if (text == m_last)
            return;
        m_last = text;
        m_console.progress(text);
        if (p >= 1.0) {
            m_console.endProgress();
            explainEnd(s);
        }
    }

private:
    // The samples a pixel may take when the pass sets no limit and no noise target.
    static constexpr unsigned long long kNoLimit = 4294967295ull;

    void explainEnd(Progress::Sampling const& s)
    {
        char text[256];
        switch (s.outcome) {
        case Progress::kNoiseTarget:
            std::snprintf(text, sizeof text,
                          "quelt-render: %s samples per pixel on average: %.0f%% of the pixels met the noise target "
                          "before the limit of %llu",
                          formatSamples(s.samplesPerPixel).c_str(), (1.0 - s.shareAtLimit) * 100.0, s.samplesLimit);
            m_console.line(nullptr, nullptr, text);
            break;
        case Progress::kTimeLimit:
            std::snprintf(text, sizeof text,
                          "quelt-render: the time limit ended the render at %s samples per pixel on average",
                          formatSamples(s.samplesPerPixel).c_str());
            m_console.line(nullptr, nullptr, text);
            break;
        default: break; // the limit reached, or a stop the host itself asked for and reports
        }
    }

    Console& m_console;
    // Reports may come from more than one thread of the engine.
    std::mutex m_mutex;
    std::string m_last;
};

// ---- The render ---------------------------------------------------------------------------

// Follows the render: draws the progress of the beauty pass, reports
// errors and waits for the end.
class Host : public EngineObserver {
public:
    Host(Console& console, String beautyPass) : m_console(console), m_line(console), m_beauty(std::move(beautyPass)) {}

    void onError(String pass, String message) override
    {
        std::string const text = std::string("quelt-render: ") + pass.buf() + (pass.isEmpty() ? "" : ": ") +
                                 message.buf();
        m_console.line(nullptr, nullptr, text.c_str());
        m_failed = true;
    }

    void onProgress(String pass, Progress progress) override
    {
        if (pass == m_beauty && progress.type() == Progress::kTimed)
            m_line.show(progress);
    }

    void onEnd(String pass) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The engine ends a failed start with an empty pass name.
        if (pass == m_beauty || pass.isEmpty()) {
            m_ended = true;
            m_done.notify_all();
        }
    }

    // Waits for the end; a Ctrl-C stops the render, which then ends too.
    void waitForEnd(Engine& engine)
    {
        // The signal handler can only set a flag, so the wait looks at it
        // this often.
        constexpr auto kInterruptCheck = std::chrono::milliseconds(50);
        bool stopSent = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_ended) {
            m_done.wait_for(lock, kInterruptCheck);
            if (g_interrupted && !stopSent) {
                stopSent = true;
                lock.unlock();
                engine.stop(false, false);
                lock.lock();
            }
            if (!m_ended && !engine.rendering() && engine.stopped() && stopSent)
                break;
        }
        lock.unlock();
        m_console.endProgress();
    }

    bool failed() const { return m_failed; }

private:
    Console& m_console;
    ProgressLine m_line;
    String m_beauty;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_ended = false;
    std::atomic<bool> m_failed{false};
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

bool samePath(String const& a, String const& b)
{
    std::error_code error;
    return std::filesystem::weakly_canonical(a.buf(), error) == std::filesystem::weakly_canonical(b.buf(), error);
}

bool listed(StringVector const& paths, String const& path)
{
    for (String const& p : paths) {
        if (samePath(p, path))
            return true;
    }
    return false;
}

// A render that ends writes its images itself. What it did not write (a pass
// that saves no image) is written here, so that every pass has its file.
bool writeMissingImages(Engine& engine, Scene const& scene, Node const& beauty, std::string& problem)
{
    NodeVector passes;
    passes.push_back(beauty);
    NodeVector const extra = scene.extraPasses();
    for (std::uint64_t i = 0; i < extra.size(); ++i)
        passes.push_back(extra[i]);
    StringVector const written = engine.writtenImages();
    for (std::uint64_t i = 0; i < passes.size(); ++i) {
        Node const pass = passes[i];
        String const path = scene.outputPath(pass);
        if (listed(written, path))
            continue;
        Input const depthInput = pass.findInput(String("outputDepth"));
        Input const spaceInput = pass.findInput(String("colorSpace"));
        unsigned long long const depth = depthInput.isNull() ? 8 : static_cast<unsigned long long>(depthInput.asInt());
        String const space = spaceInput.isNull() ? String() : spaceInput.asString();
        if (!engine.writeImage(pass.id(), path, depth, space)) {
            problem = std::string("cannot write '") + path.buf() + "'";
            return false;
        }
    }
    return true;
}

struct Arguments {
    std::string scene;
    std::string outputDir;
};

// False with `status` set when the program ends here (help, or a usage error).
bool parseArguments(int argc, char** argv, Arguments& args, int& status)
{
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--output-dir" && i + 1 < argc) {
            args.outputDir = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", kUsage);
            status = 0;
            return false;
        } else if (args.scene.empty() && !arg.empty() && arg[0] != '-') {
            args.scene = arg;
        } else {
            status = fail("unexpected argument '" + arg + "' (" + kUsage + ")");
            return false;
        }
    }
    if (args.scene.empty()) {
        status = fail(std::string("no scene given (") + kUsage + ")");
        return false;
    }
    return true;
}

int render(Arguments const& args, Console& console)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(args.scene, error))
        return fail("cannot open scene '" + args.scene + "': no such file");

    Engine engine;
    if (!engine.loadScene(String(args.scene.c_str()), nullptr))
        return fail("cannot read scene '" + args.scene + "'");
    Scene scene = engine.scene();
    Node const camera = scene.camera();
    if (camera.isNull())
        return fail("scene '" + args.scene + "' has no camera");
    Node settings = scene.settings(true);
    std::string problem;
    if (!args.outputDir.empty()) {
        // Made before it is named: the scene falls back to its own folder
        // for an output folder that does not exist.
        std::string const absolute = std::filesystem::absolute(args.outputDir).lexically_normal().string();
        if (!prepareOutputDir(absolute, problem))
            return fail(problem);
        if (!settings.findInput(String("outputDir")).set(String(absolute.c_str())))
            return fail("cannot set the output folder");
    }
    if (!prepareOutputDir(std::filesystem::path(scene.outputDir(true).buf()), problem))
        return fail(problem);

    Node const beauty = scene.beautyPass();
    if (beauty.isNull())
        return fail("scene '" + args.scene + "' has no render pass");

    Host host(console, beauty.id());
    engine.subscribe(&host);
    std::signal(SIGINT, onInterrupt);
    if (!engine.start()) {
        engine.unsubscribe(&host);
        return host.failed() ? 1 : fail("the render did not start");
    }
    host.waitForEnd(engine);
    engine.stop(true, false);
    engine.unsubscribe(&host);
    if (host.failed())
        return 1;
    if (g_interrupted)
        console.line(nullptr, nullptr, "quelt-render: stopped; writing what was rendered");

    if (!writeMissingImages(engine, scene, beauty, problem))
        return fail(problem);
    StringVector const written = engine.writtenImages();
    for (String const& path : written)
        std::fprintf(stdout, "%s\n", path.buf());
    std::fflush(stdout);
    return written.empty() ? fail("no image was written") : 0;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    int status = 0;
    if (!parseArguments(argc, argv, args, status))
        return status;
    {
        Console console;
        LogPrinter const log(console);
        status = render(args, console);
    }
    // The engine is gone and every file it wrote is closed. What is left
    // is the libraries' own teardown at exit (the image library's chain of
    // some 260 libraries, its thread pools), which saves nothing and took
    // 10-20 ms, on a loaded machine up to 0.2 s: the process ends without it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
