#pragma once

// The node data of "displacementMap": a complete file texture, then the
// inputs that turn the map's red channel into a displacement along the
// surface normal. The file texture's procedures and evalTexture see only
// the part in front; this record adds to it and changes none of it.

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "nodes/textures/file_texture.h"
#include "quelt_sdk/model/node_records.h"

struct DisplacementMap : FileTexture {
    tq::quelt_sdk::InputInfo<tq::math::Vec3d> map{tq::String("map")};
    tq::quelt_sdk::InputInfo<tq::math::Mat3d> tangentFrame{tq::String("tangentFrame")};
    tq::quelt_sdk::InputInfo<double> height{tq::String("height")};
    tq::quelt_sdk::InputInfo<double> offset{tq::String("offset")};
    tq::quelt_sdk::InputInfo<tq::String> mode{tq::String("mode")};
    tq::quelt_sdk::OutputInfo outNormal{tq::String("outNormal")};
    tq::quelt_sdk::OutputInfo outDisplacement{tq::String("outDisplacement")};
    // Decided at Prep: the height comes from `map` instead of the image.
    bool mapConnected = false;
    // Decided at Prep from `mode`: "absolute" in any ASCII case; every other
    // text measures the height against the object's box.
    bool absoluteMode = true;
};
