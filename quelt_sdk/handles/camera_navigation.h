#pragma once

// Camera navigation for a host's viewport. Each function takes a camera path
// (the camera is its leaf, the camera's transform node the node just above
// it), computes a new local matrix for that transform node, stores it in the
// node's first motion step, refreshes the step's "pos", "rot" and "sca"
// metadata and returns the new matrix. The camera looks along the +Z axis of
// its world transform; its pivot lies that far ahead as the lens focus
// distance divided by the camera's zoom.
//
// Missing nodes and inputs read as empty values and take no writes. When the
// result would not be finite (no lens, so a focal length of 0; a camera whose
// Y and Z axes are parallel; a fitted film side of 0) nothing is written and
// the current local matrix is returned. No undo or event group is opened: a
// host that wants one step wraps the call in its own UndoScope.

#include "core/math/tq_math.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt_sdk {

// Slides the camera across its image plane. A delta of 1 moves it by the
// fitted film width (height) as seen at the focus distance, divided by the
// zoom; positive components move it along -X and -Y of its transform (along
// +X under a mirroring world transform), so the view follows the pointer.
// fullResolution picks the resolution the region and film are fitted to.
TQ_API math::Mat4d panCamera(Path cameraPath, math::Vec2d delta, bool fullResolution);

// Turns the camera about its pivot: delta x degrees about the world +Z axis,
// then delta y degrees about the camera's horizontal axis. The pivot stays
// and the camera keeps its distance to it.
TQ_API math::Mat4d orbitCamera(Path cameraPath, math::Vec2d delta);

// Moves the camera towards its pivot (positive sum of the components) or away
// from it, by a factor of 1 + |sum| / 190. With setFocus the lens focus
// distance follows the pivot, so the image stays sharp there.
TQ_API math::Mat4d zoomCamera(Path cameraPath, math::Vec2d delta, bool setFocus);

// Places the camera, looking the way it does, so that a sphere of radius
// `extent` about the world point `centre` spans the shorter side of the
// fitted film, and focuses the lens there. An extent of 1e24 or more keeps
// the current focus distance as the distance.
TQ_API math::Mat4d zoomExtents(Path cameraPath, math::Vec3d centre, double extent);

} // namespace tq::quelt_sdk
