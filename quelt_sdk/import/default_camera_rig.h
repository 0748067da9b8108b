#pragma once

// The camera every importer leaves a scene with: the one the settings
// already name when the world reaches it, else the first visible camera of
// the scene graph, else a default rig below the world that looks down on the
// model from a fixed angle, framed on the box of the model's meshes and
// given a usable aperture and focus distance. Shared by the model and the
// USD importers, which differ only in how a mesh's box is measured.

#include "core/math/tq_math.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

// How a scene came by its camera.
enum class SceneCameraEnd {
    kept,    // the settings' camera was on a path already
    adopted, // the first visible camera was linked
    built,   // the default rig was made and linked
};

// Keeps, adopts or builds, in that order of preference. *rigCamera receives
// the rig's camera when one was built and is left alone otherwise.
SceneCameraEnd ensureSceneCamera(Scene& scene, Node* rigCamera);

// How each mesh's stored box counts towards the model's box.
enum class MeshCorners {
    // All eight corners through the path's matrix: the box holds the mesh
    // however the path turns it.
    all,
    // Only the two stored corners through the matrix, the lower one widening
    // the lower bound and the upper one the upper: what USD stages were
    // always framed by, so a turned mesh can stick out of the frame.
    stored,
};

// The world box of every mesh the world reaches, through every path that
// reaches it (hidden ones too) at time 0, with no instance element. It starts
// as the world origin, so it always holds it; a corner at no finite place is
// left out. A mesh without a stored box counts as its origin.
struct ModelBox {
    math::Vec3d lo{};
    math::Vec3d hi{};

    math::Vec3d centre() const;
    // Half the diagonal.
    double radius() const;
};
ModelBox measureMeshes(Node const& world, MeshCorners corners);

// Frames the settings' camera, whose world path must pass through its own
// transform node, on the box (zoomExtents), then gives its lens an f-stop
// of 22 where it has none and a focus distance where it has none: the
// distance to the box's centre, or 10 for a box centred on the origin.
void frameSceneCamera(Scene& scene, Node camera, ModelBox const& box);

} // namespace tq::quelt_sdk
