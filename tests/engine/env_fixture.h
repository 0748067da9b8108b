#pragma once

// An engine scene whose SDK scene knows the lights and environments with the
// inputs the environment tests read, and helpers to place a sun.

#include "engine/base/instance.h"
#include "engine/colour/colour_conversion.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/environment/environment.h"
#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace env_test {

using tq::String;
using tq::quelt_sdk::Node;

class EnvironmentNodesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<tq::quelt::Scene>();
        sdk = scene->sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/environment.qnd");
        ASSERT_TRUE(file.good());
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(sdk->parseDefs(String(text.str().c_str())));
    }

    Node make(char const* type)
    {
        Node node(sdk->createNode(String(type), String(type), String()));
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    static void setReal(Node const& node, char const* input, double value)
    {
        ASSERT_TRUE(node.findInput(input).set(value)) << input;
    }

    static void setColour(Node const& node, char const* input, double r, double g, double b)
    {
        ASSERT_TRUE(node.findInput(input).set(tq::math::Rgbad{{r, g, b, 1.0}})) << input;
    }

    std::unique_ptr<tq::quelt::Scene> scene;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
};

// A sun disc whose local z axis (its normal, facing the scene) is `normal`:
// the sun lies in the opposite direction.
inline void placeDisc(tq::quelt::Instance& instance, double nx, double ny, double nz)
{
    instance.inverseMatrix = tq::quelt::Matrix4d::identity();
    instance.inverseMatrix.m[2][0] = nx;
    instance.inverseMatrix.m[2][1] = ny;
    instance.inverseMatrix.m[2][2] = nz;
}

// One wavelength set per bin group: 32 sets cover all 256 bins, lane k of
// set j at bin 32k + j, with the weights of the conversion tables.
inline tq::quelt::VectorizedData setForBins(tq::quelt::Vector<tq::quelt::VectorizedData, true> const& sets,
                                            unsigned first)
{
    // Any set's lane k lies in stratum k; find per lane a set at the bin.
    tq::quelt::VectorizedData out{};
    for (unsigned k = 0; k < 8; ++k) {
        unsigned const bin = 32 * k + first;
        for (std::uint64_t s = 0; s < sets.size; ++s) {
            if (sets.data[s].index[k] != bin)
                continue;
            tq::quelt::VectorizedData const& from = sets.data[s];
            out.wavelength[k] = from.wavelength[k];
            out.index[k] = from.index[k];
            out.emissionRed[k] = from.emissionRed[k];
            out.emissionGreen[k] = from.emissionGreen[k];
            out.emissionBlue[k] = from.emissionBlue[k];
            out.emissionWhite[k] = from.emissionWhite[k];
            break;
        }
    }
    return out;
}

} // namespace env_test
