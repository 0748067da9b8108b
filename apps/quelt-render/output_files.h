#pragma once

// Where the images go and what is written after the render: the output
// folder, made when missing, and the images of passes the render did not
// write itself.

#include <quelt/handles/engine.h>
#include <quelt/handles/quelt_scene_node.h>
#include <quelt/handles/quelt_scene_scene.h>

#include <filesystem>
#include <string>

namespace quelt_render {

// A folder the images can go to: made when missing, refused when something
// that is not a folder stands in its way.
bool prepareOutputDir(std::filesystem::path const& dir, std::string& problem);

// Whether every file the render will write (each pass's image, and the
// Atlas integrator's render state) can be written: its folder takes a new
// file (tried by making and removing one, since permission bits say nothing
// of a read-only or special file system, nor to root), its name fits the
// file system (and an image's does not start with a dot), and nothing that cannot be replaced (a folder, a named pipe,
// a file this process may not write) stands where it goes. Checked before
// the render, so that a wrong -o fails at once rather than after the render.
bool checkImagesWritable(tq::quelt_sdk::Scene const& scene, tq::quelt_sdk::Node const& beauty,
                         std::string& problem);

// Removes the render state the Atlas integrator saved for the beauty pass
// (and its temporary), for a render that starts from nothing: a state left
// beside the new one would be resumed by the next plain run whenever it
// holds more samples.
bool removeRenderState(tq::quelt_sdk::Scene const& scene, tq::quelt_sdk::Node const& beauty, std::string& problem);

// Whether the renderer records an image for a pass: a false pass and a light
// pass are render passes a scene may hold, but nothing is recorded for them
// and there is no file to write.
bool recordsAnImage(tq::quelt_sdk::Node const& pass);

// A render that ends writes its images itself. What it did not write (a
// pass that saves no image, or a render stopped before its first write) is
// written here, so that every pass that records an image has its file. On
// a failure, `failed` is the file that could not be written.
bool writeMissingImages(tq::quelt_sdk::Engine& engine, tq::quelt_sdk::Scene const& scene,
                        tq::quelt_sdk::Node const& beauty, std::string& problem, std::string& failed);

} // namespace quelt_render
