#pragma once

// Cellular texture nodes of the core definitions, whose procedures this
// program finds by name (it exports its symbols): a node made here has run
// its Init, and its outputs evaluate through the node model with a hit
// context as a material reads them.

#include "core/containers/quelt_small_types.h"
#include "core/math/tq_voronoi.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace cellular_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Mat3d;
using tq::math::Mat4d;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::quelt::CellRandom;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::Voronoi;
using tq::quelt_sdk::EvalCtx;

// A hit: its object-space position and sixteen copies of one UV pair.
struct Hit {
    float2 uvs[16];
    EvalCtx ctx;

    explicit Hit(float x = 0.0f, float y = 0.0f, float z = 0.0f, float u = 0.5f, float v = 0.5f)
    {
        ctx.position = tq::math::Pos3f{x, y, z};
        at(u, v);
        ctx.uvs = uvs;
        ctx.uvCount = 16;
    }

    // A copy reads its own UV pairs.
    Hit(Hit const& other) : ctx(other.ctx)
    {
        std::copy(std::begin(other.uvs), std::end(other.uvs), uvs);
        ctx.uvs = uvs;
    }
    Hit& operator=(Hit const& other)
    {
        ctx = other.ctx;
        std::copy(std::begin(other.uvs), std::end(other.uvs), uvs);
        ctx.uvs = uvs;
        return *this;
    }

    Hit& at(float u, float v)
    {
        for (float2& uv : uvs)
            uv = float2{u, v};
        return *this;
    }
};

// A frame turned a quarter about x: tangent x, bitangent z, normal -y.
inline Mat3d const kTurnedFrame{{1, 0, 0, 0, 0, 1, 0, -1, 0}};

inline bool same(Vec3d const& a, Vec3d const& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

class CellularTextures : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(scene->loadDefs(String("load-core-nodes-only"))); }

    // A node of the type, made (and so Init'ed) by the scene; unnamed ones
    // are numbered.
    impl::Node* make(char const* type, char const* name = nullptr)
    {
        std::string const numbered = "tex" + std::to_string(m_made++);
        auto* node = dynamic_cast<impl::Node*>(scene->createNode(String(type), String(name ? name : numbered.c_str()), String()));
        EXPECT_NE(node, nullptr) << type;
        if (node) {
            EXPECT_NE(node->data(), nullptr) << type << " found no procedures";
        }
        return node;
    }

    static ifc::IInput* in(impl::Node* node, char const* name)
    {
        ifc::IInput* input = node->findInput(String(name));
        EXPECT_NE(input, nullptr) << name;
        return input;
    }
    static void set(impl::Node* node, char const* name, double value) { EXPECT_TRUE(in(node, name)->setReal(value)); }
    static void set(impl::Node* node, char const* name, char const* text)
    {
        EXPECT_TRUE(in(node, name)->setString(String(text)));
    }
    static void set(impl::Node* node, char const* name, bool value) { EXPECT_TRUE(in(node, name)->setBool(value)); }
    static void prep(impl::Node* node) { EXPECT_TRUE(node->nodePrep()); }

    static Rgbad colour(impl::Node* node, char const* output, Hit& hit)
    {
        Rgbad value{{-9, -9, -9, -9}};
        EXPECT_TRUE(node->outputNamed(String(output))->evalRgba(value, &hit.ctx)) << output;
        return value;
    }
    static Vec3d vector(impl::Node* node, char const* output, Hit& hit)
    {
        Vec3d value{-9, -9, -9};
        EXPECT_TRUE(node->outputNamed(String(output))->evalVec3(value, &hit.ctx)) << output;
        return value;
    }
    static double real(impl::Node* node, char const* output, Hit& hit)
    {
        double value = std::nan("");
        EXPECT_TRUE(node->outputNamed(String(output))->evalReal(value, &hit.ctx)) << output;
        return value;
    }

    // The procedure called directly with a context that asks for the output.
    static bool evalDirect(impl::Node* node, char const* output, void* out, Hit& hit)
    {
        hit.ctx.output = node->outputNamed(String(output));
        hit.ctx.nodeData = node->data();
        bool const ok = node->m_nodeEvalProc(&hit.ctx, out);
        hit.ctx.output = nullptr;
        hit.ctx.nodeData = nullptr;
        return ok;
    }

    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();

private:
    int m_made = 0;
};

} // namespace cellular_test
