#pragma once

// The options applied to the loaded scene, in memory only: the file on disk
// is never written. Each option goes through the public node and input
// handles to the input the engine reads, so that the render sees exactly
// what a scene file saying the same would give.

#include "console.h"
#include "options.h"

#include <quelt/handles/quelt_scene_scene.h>

#include <filesystem>
#include <string>

namespace quelt_render {

// The problem that stops the render, empty when every option was applied.
// Each change is noted on the console at --verbose.
std::string applyOptions(tq::quelt_sdk::Scene& scene, Options const& options, Console& console);

// The file --output names, absolute (relative to --output-dir when it is
// relative); empty without --output.
std::filesystem::path requestedOutput(Options const& options);

// The image formats --output knows, by extension without the dot, and the
// bit depth each is written at.
struct ImageFormat {
    char const* extension; // as the pass names it: ".png"
    long long depth;
};
// Null when the extension (any case, "jpeg" and "tiff" too) names none.
ImageFormat const* imageFormatOf(std::string extension);

} // namespace quelt_render
