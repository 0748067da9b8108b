#pragma once

// The box the default camera of a stage is framed on: every surface the
// import made, not only its meshes, so a stage of analytic shapes is seen
// from outside rather than from its origin. Internal to the USD import.

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/import/default_camera_rig.h"

namespace tq::quelt_sdk {

// Coordinates beyond this (in scene units, either sign) are no real model:
// a damaged file's stray vertex or scale. Such points are refused where they
// are read and left out of the framing, which they would push out of reach
// of every ray.
constexpr double maxSceneCoordinate = 1.0e12;

// Meshes by all eight corners of their stored boxes through each path; spheres, cylinders, capsules, boxes and planes by all eight
// corners of a box that holds them however their axis lies. Every path at
// time 0, hidden ones too; a corner that is not finite or lies beyond
// maxSceneCoordinate is left out, so the box stays finite. The box holds the
// surfaces alone, not the world's origin; with no surface it is the origin.
ModelBox measureSurfaces(Node const& world);

// Frames the settings' camera (as frameSceneCamera does) so that the sphere
// about the box, and so the whole box, stands inside its view with a margin
// on the shorter side of the film, whatever the camera's field of view.
void frameWholeBox(Scene& scene, Node camera, ModelBox const& box);

} // namespace tq::quelt_sdk
