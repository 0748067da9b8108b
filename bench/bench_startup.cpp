// What a host pays before and around its first image, measured on
// quelt-render as a user runs it: printing the usage (targets: at most 0.1 s;
// the image library must not be bound for it), and a render of the Cornell
// box small enough that its cost is the fixed one (start-up, scene, set-up,
// first sample, writing the file). Wall seconds of the child process and its
// processor seconds, over five repetitions.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ChildCost {
    double wall = 0.0;
    double cpu = 0.0;
    bool ok = false;
};

// Runs quelt-render with the arguments, its output thrown away. (Its peak
// memory is not reported: a spawned child's counts the parent's pages from
// before its exec.)
ChildCost runRender(std::vector<std::string> const& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUELT_RENDER_EXE));
    for (std::string const& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    ChildCost cost;
    auto const start = std::chrono::steady_clock::now();
    pid_t child = -1;
    int const spawned = ::posix_spawn(&child, QUELT_RENDER_EXE, &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || ::wait4(child, &status, 0, &usage) != child)
        return cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

void report(benchmark::State& state, ChildCost const& cost)
{
    if (!cost.ok)
        state.SkipWithError("quelt-render failed");
    state.SetIterationTime(cost.wall);
    state.counters["cpu_s"] = cost.cpu;
}

void BM_Help(benchmark::State& state)
{
    for (auto _ : state)
        report(state, runRender({"--help"}));
}
BENCHMARK(BM_Help)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The box at 32 x 32 pixels (the camera's smallest) and one sample.
fs::path fixedCostScene(fs::path const& dir)
{
    std::ifstream in(QUELT_SCENES_DIR "/cornell-box.qsa");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    auto replace = [&text](std::string const& from, std::string const& to) {
        std::size_t const at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    replace(".resolution = vec2(512 512);", ".resolution = vec2(32 32);");
    replace(".samplesLimit = 0.064;", ".samplesLimit = 0.001;");
    fs::path const path = dir / "fixed-cost-box.qsa";
    std::ofstream(path) << text;
    return path;
}

void BM_FixedCostRender(benchmark::State& state)
{
    fs::path const dir = fs::temp_directory_path() / ("quelt-bench-startup-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path const scene = fixedCostScene(dir);
    for (auto _ : state)
        report(state, runRender({scene.string(), "--output-dir", dir.string()}));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_FixedCostRender)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace
