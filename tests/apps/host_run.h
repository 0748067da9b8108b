#pragma once

// quelt-render run as a child process, as a user runs it, and the small
// scenes the host tests give it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace host_test {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(fs::path const& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs quelt-render with the given arguments (already quoted), after the
// environment assignments `environment` ("NAME=value ...", already quoted).
inline HostRun runHost(fs::path const& dir, std::string const& arguments, std::string const& environment = "")
{
    fs::path const out = dir / "stdout.txt";
    fs::path const err = dir / "stderr.txt";
    std::string const command = environment + (environment.empty() ? "" : " ") + "'" + QUELT_RENDER_EXE + "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int const raw = std::system(command.c_str());
    HostRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

// The Cornell box at 64 x 64 pixels, as a scene file of its own: with a
// sample limit in thousands and, when given, one more text appended.
inline fs::path smallCornellBox(fs::path const& dir, char const* samplesLimit = "0.004", std::string const& extra = "")
{
    std::string text = slurp(QUELT_SCENES_DIR "/cornell-box.qsa");
    auto replace = [&text](std::string const& from, std::string const& to) {
        std::size_t const at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace(".resolution = vec2(512 512);", ".resolution = vec2(64 64);");
    replace(".samplesLimit = 0.064;", std::string(".samplesLimit = ") + samplesLimit + ";");
    fs::path const path = dir / "small-box.qsa";
    std::ofstream(path) << text << extra;
    return path;
}

inline std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One progress line: "  62.5% | 40 spp | limit 64 | elapsed 1s | left 1s".
struct ProgressLine {
    double percent = 0.0;
    double samples = 0.0;
    std::string limit;
};

inline std::vector<ProgressLine> progressLines(std::string const& err)
{
    std::vector<ProgressLine> lines;
    for (std::string const& line : linesOf(err)) {
        std::size_t const spp = line.find(" spp |");
        if (line.find("% | ") == std::string::npos || spp == std::string::npos)
            continue;
        ProgressLine p;
        p.percent = std::stod(line);
        p.samples = std::stod(line.substr(line.find("% | ") + 4));
        std::size_t const limit = line.find("| limit ");
        if (limit != std::string::npos)
            p.limit = line.substr(limit + 8, line.find(' ', limit + 8) - limit - 8);
        lines.push_back(p);
    }
    return lines;
}

} // namespace host_test
