#pragma once

// What --list and --info print: the scene as loaded and changed by the
// options, on standard output, for a user to read or a script to take
// apart (one item a line, the name first).

#include <quelt/handles/quelt_scene_scene.h>

#include <string>
#include <vector>

namespace quelt_render {

// The pass types --pass can add: every render pass type of the scene's
// definitions but the beauty pass.
std::vector<std::string> extraPassTypes(tq::quelt_sdk::Scene const& scene);

// "cameras", "passes", "nodes" or "lights".
void printList(tq::quelt_sdk::Scene const& scene, std::string const& what);

void printInfo(tq::quelt_sdk::Scene const& scene, std::string const& path);

} // namespace quelt_render
