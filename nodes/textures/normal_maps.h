#pragma once

// The node data of "bumpMap" and "normalMap": each a complete file texture,
// then the inputs that turn its image (or a connected map) into a bent
// shading normal, and what Prep works out once for every hit. The file
// texture's procedures and evalTexture see only the part in front.

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "nodes/textures/file_texture.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/model/node_records.h"

// Heights sampled one texel along u, along v and at the point give the
// slopes of a normal solved in the hit's frame.
struct BumpMap : FileTexture {
    tq::quelt_sdk::InputInfo<double> map{tq::String("map")};
    tq::quelt_sdk::InputInfo<tq::math::Vec3d> normal{tq::String("normal")};
    tq::quelt_sdk::InputInfo<tq::math::Mat3d> tangentFrame{tq::String("tangentFrame")};
    tq::quelt_sdk::InputInfo<double> strength{tq::String("strength")};
    tq::quelt_sdk::OutputInfo outNormal{tq::String("outNormal")};
    // Decided at Prep from the chain behind `map`, else the node's image.
    tq::math::Vec2d res{};                  // the height source's texels
    tq::math::Vec2d repeat{{1.0, 1.0}};     // the chain's repeat over its coverage
    tq::math::Vec2d texel{};                // the sampling step, 1 / res
    double sceneScale = 1.0;                // the mean of the scene's scale
    bool normalConnected = false;
    bool mapConnected = false;
};

// A tangent-space normal image (OpenGL's convention: green up) decoded and
// turned into the hit's frame, or onto a projection's face.
struct NormalMap : FileTexture {
    tq::quelt_sdk::InputInfo<tq::math::Vec3d> map{tq::String("map")};
    tq::quelt_sdk::InputInfo<tq::math::Vec3d> normal{tq::String("normal")};
    tq::quelt_sdk::InputInfo<tq::math::Mat3d> tangentFrame{tq::String("tangentFrame")};
    tq::quelt_sdk::InputInfo<double> strength{tq::String("strength")};
    tq::quelt_sdk::InputInfo<bool> flipRed{tq::String("flipRed")};
    tq::quelt_sdk::InputInfo<bool> flipGreen{tq::String("flipGreen")};
    tq::quelt_sdk::InputInfo<bool> fullRangeBlue{tq::String("fullRangeBlue")};
    tq::quelt_sdk::OutputInfo outNormal{tq::String("outNormal")};
    // How far the chain behind `map` turns the texture about the normal,
    // measured once at Prep; the decoded vector turns with it.
    double uvAngle = 0.0;
    bool normalConnected = false;
    bool mapConnected = false;
    // The texture coordinate of the node feeding `map`: the record's one
    // counted reference, released by Free and by a Prep without a map.
    tq::quelt_sdk::Input uvSource;
};
