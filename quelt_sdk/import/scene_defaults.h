#pragma once

// What a scene made from an imported file gets besides the file's content,
// shared by the model and the USD importers: the root placed below the world
// without moving its content, a beauty pass, and the test for a light of the
// scene's own before a sky is added.

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

// Makes root a child of the scene's world (made when missing) and turns its
// transform into one relative to the world's, so its content stays where it
// was whatever transform the world carries.
void attachRootToWorld(Scene scene, Node root);

// A new "beautyPass" named after its type, bound to the settings, when the
// settings name no beauty pass.
void ensureSceneBeautyPass(Scene scene);

// Whether anything the current state reaches gives light: a light of any
// type, or an xform whose own "material" input holds an emitter.
bool stateReachesLight(Scene const& scene);

// A new "skyDome" named after its type, bound to the settings as the
// environment in place of whatever they named.
void setSkyDomeEnvironment(Scene scene);

} // namespace tq::quelt_sdk
