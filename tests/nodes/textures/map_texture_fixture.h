#pragma once

// The map textures over the image-texture fixture: value nodes that drive a
// map's inputs, a tangent frame stored on the node, and the vectors and
// numbers its outputs answer.

#include "tests/nodes/textures/image_texture_fixture.h"

#include <string>

namespace image_texture_test {

using tq::math::Mat3d;

class MapTextures : public ImageTextures {
public:
    // A vector a map input can be connected to.
    ifc::IOutput* vectorSource(Vec3d const& v, char const* name)
    {
        impl::Node* node = make("scalarToVector", name);
        node->findInput(String("x"))->setReal(v.x());
        node->findInput(String("y"))->setReal(v.y());
        node->findInput(String("z"))->setReal(v.z());
        EXPECT_TRUE(node->nodePrep());
        return node->outputNamed(String("outVec3"));
    }

    // A number, not held within a range of its own.
    ifc::IOutput* numberSource(double v, char const* name)
    {
        impl::Node* node = make("number", name);
        node->findInput(String("min"))->setReal(-1e6);
        node->findInput(String("max"))->setReal(1e6);
        node->findInput(String("value"))->setReal(v);
        EXPECT_TRUE(node->nodePrep());
        return node->outputNamed(String("outValue"));
    }

    static void connect(impl::Node* node, char const* input, ifc::IOutput* output)
    {
        ASSERT_NE(output, nullptr);
        ASSERT_TRUE(node->findInput(String(input))->connect(output)) << input;
    }

    // Rows tangent, bitangent, normal: a frame turned about x, whose normal
    // is (0, 0.6, 0.8).
    static Mat3d tiltedFrame() { return Mat3d{{1, 0, 0, 0, 0.8, -0.6, 0, 0.6, 0.8}}; }
    static Vec3d normalOf(Mat3d const& frame) { return Vec3d{frame[6], frame[7], frame[8]}; }

    static void expectVector(Vec3d const& got, Vec3d const& want, double tolerance, std::string const& what = "")
    {
        EXPECT_NEAR(got.x(), want.x(), tolerance) << what;
        EXPECT_NEAR(got.y(), want.y(), tolerance) << what;
        EXPECT_NEAR(got.z(), want.z(), tolerance) << what;
    }

    // Whether the output answers at all, in its own type.
    static bool answersVector(impl::Node* node, char const* output, EvalCtx& ctx)
    {
        Vec3d v{};
        return node->outputNamed(String(output))->evalVec3(v, &ctx);
    }
    static bool answersPair(impl::Node* node, char const* output, EvalCtx& ctx)
    {
        Vec2d v{};
        return node->outputNamed(String(output))->evalVec2(v, &ctx);
    }
};

} // namespace image_texture_test
