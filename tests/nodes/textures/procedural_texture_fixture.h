#pragma once

// Procedural-texture nodes of the core definitions, whose procedures this
// program finds by name (it exports its symbols), so a node made here has
// run its Init; prepared and evaluated through its outputs as a material's
// inputs read them.

#include "nodes/textures/procedural_textures.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/output.h"
#include "tests/nodes/values/core_nodes_fixture.h"

#include <vector>

namespace procedural_texture_test {

// The scene of the core definitions, make(), in(), out() and real().
using namespace core_nodes_test;
using tq::math::Mat4d;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::quelt::float2;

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
class ProceduralTextures : public CoreNodes {
public:
    void SetUp() override
    {
        seenLog().clear();
        CoreNodes::SetUp();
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
};

} // namespace procedural_texture_test
