#pragma once

// Pieces the area and spot light tests share: a wavelength set whose
// emission basis sees one primary per lane, a light placed with its emitting
// area, a direct-lighting sample in front of it, a colour node that can be
// connected and evaluated (and shows the UV it was read at), and the hit
// radiance as a path tracer reads it.

#include "tests/engine/material_fixture.h"

#include "engine/base/emitter.h"
#include "engine/base/evaluate_context.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/tangent_frame.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/math/tq_math_color.h"

#include <cmath>

namespace light_test {

using engine_test::Node;
using tq::String;
using tq::quelt::double3;
using tq::quelt::float3;

// Eight wavelengths whose emission basis sees one primary each: lanes 0–1
// blue, 2–4 green, 5–7 red, so that white emits 1 in every lane. Table bins
// 16, 48, ... of the 256-entry spectra.
inline tq::quelt::VectorizedData const& emissionLanes()
{
    static tq::quelt::VectorizedData const data = [] {
        tq::quelt::VectorizedData d{};
        for (int l = 0; l < 8; ++l) {
            d.wavelength[l] = 400.f + 40.f * float(l);
            d.index[l] = static_cast<std::uint32_t>(l * 32 + 16);
            d.emissionRed[l] = l >= 5 ? 1.f : 0.f;
            d.emissionGreen[l] = l >= 2 && l < 5 ? 1.f : 0.f;
            d.emissionBlue[l] = l < 2 ? 1.f : 0.f;
            d.emissionWhite[l] = 1.f;
        }
        return d;
    }();
    return data;
}

// The emission of a colour in a lane of emissionLanes().
inline float laneColour(int lane, tq::quelt::Rgb c)
{
    return lane >= 5 ? c.r : lane >= 2 ? c.g : c.b;
}

// "out" of a "testPaint" node: its own "value" colour, or, when the
// evaluation carries UV sets, (u, v, 0) of the first.
inline bool testPaintEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    auto& colour = *static_cast<tq::math::Rgbad*>(out);
    if (ctx->uvs != nullptr && ctx->uvCount > 0) {
        colour = tq::math::Rgbad{{double(ctx->uvs[0].x), double(ctx->uvs[0].y), 0.0, 1.0}};
        return true;
    }
    Node const node(ctx->output->node());
    colour = node.findInput(String("value")).asRgba(false, nullptr);
    return true;
}

class LightNodesTest : public engine_test::MaterialNodesTest {
protected:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        engine_test::TestProcedures& lib = engine_test::materialTestProcedures();
        lib.add("testPaintInit", reinterpret_cast<void*>(&engine_test::noInit));
        lib.add("testPaintFree", reinterpret_cast<void*>(&engine_test::noFree));
        lib.add("testPaintEval", reinterpret_cast<void*>(&testPaintEval));
        ASSERT_TRUE(sdk->parseDefs(String(R"({
            "testPaint": {
                "inputs": { "value": { "type": "rgba" } },
                "outputs": { "out": { "type": "rgba" } }
            },
            "testProjector": { "bases": [ "emitterProjector" ] }
        })")));
    }

    // A colour node whose "out" gives `rgb`, or the UV it is read at.
    tq::quelt_sdk::Output paintOutput(char const* name, tq::quelt::Rgb rgb)
    {
        Node node(sdk->createNode(String("testPaint"), String(name), String()));
        EXPECT_FALSE(node.isNull());
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(node.get()))
            internal->initLibInfo(&engine_test::materialTestProcedures());
        EXPECT_TRUE(node.findInput(String("value")).set(tq::math::Rgbad{{rgb.r, rgb.g, rgb.b, 1.0}}));
        keep.push_back(node);
        return node.output(String("out"));
    }

    static Node withProjector(Node light, Node const& projector)
    {
        EXPECT_TRUE(light.findInput(String("projector")).set(projector));
        return light;
    }
};

// An instance of a light with its emitting area, at the origin facing +z.
struct Placed {
    explicit Placed(double area)
    {
        data.totalArea = area;
        instance.emitterData = &data;
    }
    Placed(Placed const&) = delete;

    tq::quelt::InstanceEmitterData data;
    tq::quelt::Instance instance;
};

// A direct-lighting sample of the light's point at the origin (normal +z)
// from a shading point `cosine` off the normal.
inline tq::quelt::SampleEmitterDL facingSample(tq::quelt::Instance const& instance, float cosine)
{
    tq::quelt::SampleEmitterDL s{};
    s.instance = &instance;
    s.normal = float3{0.f, 0.f, 1.f};
    float const sine = std::sqrt(std::max(0.f, 1.f - cosine * cosine));
    // From the shading point toward the light.
    s.direction = float3{-sine, 0.f, -cosine};
    s.pdf = 1.f;
    s.distance = 1.f;
    return s;
}

// The radiance a path reaching the light along -`wo` sees: the light's hit,
// then its radiance by hit.
inline tq::quelt::SpecF hitRadiance(tq::quelt::Emitter const& light, tq::quelt::Instance const& instance,
                                    float3 wo = float3{0.f, 0.f, 1.f})
{
    auto big = engine_test::makeContext();
    tq::quelt::MaterialContext& ctx = big->context;
    ctx.spectral = &emissionLanes();
    ctx.hitData = &instance;
    // Inputs read at the hit go through the hit's evaluation context.
    tq::quelt::EvaluateContext eval{};
    ctx.evalContext = &eval;
    engine_test::ScriptedRandom rng;
    tq::quelt::SpecF const ior = tq::quelt::specFilled(1.f);
    tq::quelt::SpecF out = tq::quelt::specFilled(-1.f);
    if (!light.onHit(ctx, rng, wo, float3{0.f, 0.f, 1.f}, ior, nullptr, 0, false))
        return out;
    light.onRadianceByHit(out, ctx, float3{-wo.x, -wo.y, -wo.z});
    return out;
}

// A world direction in a frame's local coordinates (z along the normal).
inline double3 toLocal(tq::quelt::TangentFrame const& f, double3 const& d)
{
    return double3{d.x * f.tangent.x + d.y * f.tangent.y + d.z * f.tangent.z,
                   d.x * f.bitangent.x + d.y * f.bitangent.y + d.z * f.bitangent.z,
                   d.x * f.normal.x + d.y * f.normal.y + d.z * f.normal.z};
}

} // namespace light_test
