#pragma once

// Procedural-texture nodes of the core definitions, whose procedures this
// program finds by name (it exports its symbols), so a node made here has
// run its Init; prepared and evaluated through its outputs as a material's
// inputs read them.

#include "nodes/textures/procedural_textures.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace procedural_texture_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Mat4d;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::quelt::float2;
using tq::quelt_sdk::EvalCtx;
using tq_test::LogCapture;

// What a recording source saw at each evaluation: which source it was and
// the first UV set of the context it was handed.
struct Seen {
    int source;
    float u, v;
};

// The recording sources' log, shared by every source of a test.
inline std::vector<Seen>& seenLog()
{
    static std::vector<Seen> log;
    return log;
}

// Public throughout, so that the case tables' steps reach the helpers.
class ProceduralTextures : public ::testing::Test {
public:
    void SetUp() override
    {
        seenLog().clear();
        ASSERT_TRUE(scene->loadDefs(String("load-core-nodes-only")));
    }

    // A node of the type, made (and so Init'ed) by the scene.
    impl::Node* make(char const* type, char const* name = "tex")
    {
        auto* node = dynamic_cast<impl::Node*>(scene->createNode(String(type), String(name), String()));
        EXPECT_NE(node, nullptr) << type;
        if (node) {
            EXPECT_NE(node->data(), nullptr) << type << " found no procedures";
        }
        return node;
    }

    // A texture whose colour is the first UV set it is handed, (u, v, 0, 1),
    // and which logs it as source `tag`. Only the colour output is served.
    template <int Tag>
    static bool recordingEval(EvalCtx* ctx, void* out)
    {
        float2 const uv = ctx->uvs ? ctx->uvs[0] : float2{-1.0f, -1.0f};
        seenLog().push_back(Seen{Tag, uv.x, uv.y});
        *static_cast<Rgbad*>(out) = Rgbad{double(uv.x), double(uv.y), 0.0, 1.0};
        return true;
    }
    template <int Tag>
    impl::Node* recorder(char const* name)
    {
        impl::Node* node = make("texture", name);
        node->m_nodeEvalProc = &recordingEval<Tag>;
        return node;
    }

    static void connect(impl::Node* node, char const* input, impl::Node* source, char const* output = "outColor")
    {
        ASSERT_TRUE(node->findInput(String(input))->connect(source->outputNamed(String(output))))
            << input << " <- " << output;
    }

    static ifc::IInput* in(impl::Node* node, char const* name) { return node->findInput(String(name)); }

    static Rgbad colour(impl::Node* node, EvalCtx* ctx, char const* output = "outColor")
    {
        Rgbad value{-1, -1, -1, -1};
        EXPECT_TRUE(node->outputNamed(String(output))->evalRgba(value, ctx)) << output;
        return value;
    }
    static Vec3d vector(impl::Node* node, EvalCtx* ctx, char const* output)
    {
        Vec3d value{-1, -1, -1};
        EXPECT_TRUE(node->outputNamed(String(output))->evalVec3(value, ctx)) << output;
        return value;
    }
    static double real(impl::Node* node, EvalCtx* ctx, char const* output)
    {
        double value = std::nan("");
        EXPECT_TRUE(node->outputNamed(String(output))->evalReal(value, ctx)) << output;
        return value;
    }

    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

} // namespace procedural_texture_test
