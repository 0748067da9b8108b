#pragma once

// "--set NODE.INPUT=VALUE": one input of the loaded scene, found by a path
// from a node's name and given a value read by the input's own type.

#include <quelt/handles/quelt_scene_node.h>
#include <quelt/handles/quelt_scene_scene.h>

#include <string>

namespace quelt_render {

// What an assignment did, or why it could not.
struct AssignmentResult {
    std::string problem; // empty when the value was set
    std::string done;    // "camera.resolution = vec2(64 64)": the inputs set, as they now read
    // Set, but outside the range the input's definition declares: the
    // engine takes such a value as it is, and a render with it is rarely
    // what was meant (an exposure of 1e9 renders black).
    std::string warning;
};

// The path starts at a node's name and goes on through input names; an
// input that holds a node leads on into that node ("camera.lens.fStop"),
// "[i]" picks an element of an array ("lens.steps[0].fStop"), and a name the
// node does not have itself is looked for in its object inputs and in every
// element of its object arrays (a lens's "fStop" lives in each of its
// "steps", and is set in each).
// A node by its name or, when no node has that name, by the display name
// of the one node of the type that shows it (an imported model names its
// nodes after the file's own ids and shows the names its maker gave). An
// empty type matches every node.
tq::quelt_sdk::Node findNamedNode(tq::quelt_sdk::Scene const& scene, std::string const& name,
                                  char const* type = "");

AssignmentResult assignInput(tq::quelt_sdk::Scene& scene, std::string const& assignment);

} // namespace quelt_render
