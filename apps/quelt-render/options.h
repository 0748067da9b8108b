#pragma once

// What the command line asks for, read into plain values. Nothing here knows
// a scene: the values are checked for form only (a count is a whole number,
// a size has two sides) and applied to the loaded scene by scene_overrides.

#include <optional>
#include <string>
#include <vector>

namespace quelt_render {

enum class Verbosity { Quiet, Normal, Verbose };

struct PixelRegion {
    unsigned x = 0;
    unsigned y = 0;
    unsigned width = 0;
    unsigned height = 0;
};

struct PixelSize {
    unsigned width = 0;
    unsigned height = 0;
};

struct Options {
    std::string scene;
    std::string outputDir;
    std::string output;

    std::optional<unsigned long long> samplesPerPixel;
    std::optional<double> timeSeconds;
    std::optional<unsigned> noiseTarget;

    std::optional<PixelSize> size;
    std::optional<double> scale;
    std::string camera;
    std::optional<PixelRegion> region;

    std::vector<std::string> passes;
    std::optional<bool> denoise;
    std::string solver; // "pathtracer" or "atlas"; empty: the scene's own
    std::optional<long long> threads;
    bool fresh = false;
    std::vector<std::string> sets; // "NODE.INPUT=VALUE", in the order given

    std::string list; // cameras, passes, nodes or lights
    bool info = false;
    Verbosity verbosity = Verbosity::Normal;
    bool version = false;
    bool help = false;
};

// The result of reading the command line: either options to act on, or the
// one-line reason they cannot be (a usage error, which exits with 1).
struct ParsedOptions {
    Options options;
    std::string error;
    bool ok() const { return error.empty(); }
};

ParsedOptions parseOptions(int argc, char const* const* argv);

// "usage: quelt-render SCENE [options]".
char const* usageLine();
// The whole --help page: usage, every option with its value and meaning,
// examples and the exit statuses.
std::string helpText();

} // namespace quelt_render
