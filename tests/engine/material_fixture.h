#pragma once

// Shared pieces of the material and light tests: a node scene with the few
// extra node types they read, a value node whose output a test can connect,
// a scripted random source, and a material context in a path slot's room.

#include "scene_nodes_fixture.h"

#include "engine/base/material_records.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace engine_test {

// "out" of a "testValue" node: the node's own "value" input.
inline bool testValueEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    Node const node(ctx->output->node());
    *static_cast<double*>(out) = node.findInput(String("value")).asReal(false, nullptr);
    return true;
}

// The shared test library, with the "testValue" procedures bound as well.
inline TestProcedures& materialTestProcedures()
{
    static TestProcedures& lib = [] () -> TestProcedures& {
        TestProcedures& lib = TestProcedures::instance();
        lib.add("testValueInit", reinterpret_cast<void*>(&noInit));
        lib.add("testValueFree", reinterpret_cast<void*>(&noFree));
        lib.add("testValueEval", reinterpret_cast<void*>(&testValueEval));
        return lib;
    }();
    return lib;
}

class MaterialNodesTest : public SceneNodesTest {
protected:
    void SetUp() override
    {
        SceneNodesTest::SetUp();
        ASSERT_TRUE(sdk->parseDefs(String(R"({
            "testValue": {
                "inputs": { "value": { "type": "real" } },
                "outputs": { "out": { "type": "real" } }
            },
            "testColour": { "outputs": { "out": { "type": "rgba" } } }
        })")));
    }

    // A value node whose "out" gives `value` when evaluated.
    tq::quelt_sdk::Output valueOutput(char const* name, double value)
    {
        Node node(sdk->createNode(String("testValue"), String(name), String()));
        EXPECT_FALSE(node.isNull());
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(node.get()))
            internal->initLibInfo(&materialTestProcedures());
        EXPECT_TRUE(node.findInput(String("value")).set(value));
        keep.push_back(node);
        return node.output(String("out"));
    }

    template <class T>
    static tq::quelt_sdk::Input add(Node& node, char const* name, tq::quelt_sdk::AttrType type, T value)
    {
        tq::quelt_sdk::Input input = node.hasInput(String(name), type) ? node.findInput(String(name))
                                                                        : node.createInput(String(name), type);
        EXPECT_TRUE(input.set(value)) << name;
        return input;
    }

    std::vector<Node> keep;
};

// The mean of a spectral value's eight lanes.
inline double laneMean(tq::quelt::SpecF const& s)
{
    double sum = 0;
    for (float v : s.v)
        sum += v;
    return sum / 8;
}

// a and b agree within `tolerance` of the larger of their magnitudes.
inline bool nearRelative(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance * std::max(std::fabs(a), std::fabs(b)) + 1e-12;
}

// Hands out the numbers of its script in turn, then repeats the last.
class ScriptedRandom final : public tq::quelt::RandomManager {
public:
    explicit ScriptedRandom(std::vector<double> values = {0.5}) : m_values(std::move(values)) {}

    std::uint32_t uniformUint() override { return static_cast<std::uint32_t>(next() * 4294967295.0); }
    std::uint32_t uniformUint(unsigned int n) override { return static_cast<std::uint32_t>(next() * n); }
    double uniformDouble() override { return next(); }
    tq::quelt::double2 uniformDouble2() override { return {next(), next()}; }
    float uniformFloat() override { return static_cast<float>(next()); }
    tq::quelt::float2 uniformFloat2() override { return {uniformFloat(), uniformFloat()}; }
    float uniformRandomFloat() override { return uniformFloat(); }
    tq::quelt::float2 uniformRandomFloat2() override { return uniformFloat2(); }
    double uniformRandomDouble() override { return next(); }
    tq::quelt::double2 uniformRandomDouble2() override { return uniformDouble2(); }

private:
    double next()
    {
        double const v = m_values[m_at < m_values.size() ? m_at : m_values.size() - 1];
        ++m_at;
        return v;
    }
    std::vector<double> m_values;
    std::size_t m_at = 0;
};

// Eight wavelengths from 400 nm, 40 nm apart, whose reflectance basis sees
// one primary each: lanes 0–1 blue, 2–4 green, 5–7 red (a white colour is 1
// in every lane), on table bins 16, 48, ... of the 256-bin spectrum.
inline tq::quelt::VectorizedData const& primaryLanes()
{
    static tq::quelt::VectorizedData const data = [] {
        tq::quelt::VectorizedData d{};
        for (int l = 0; l < 8; ++l) {
            d.wavelength[l] = 400.f + 40.f * float(l);
            d.index[l] = static_cast<std::uint32_t>(l * 32 + 16);
            d.reflectanceRed[l] = l >= 5 ? 1.f : 0.f;
            d.reflectanceGreen[l] = l >= 2 && l < 5 ? 1.f : 0.f;
            d.reflectanceBlue[l] = l < 2 ? 1.f : 0.f;
            d.reflectanceWhite[l] = 1.f;
        }
        return d;
    }();
    return data;
}

// Eight lanes that each weigh the three primaries differently, none of them
// 0 or 1: a spread reflectance there goes through rounding in every lane.
inline tq::quelt::VectorizedData const& mixedLanes()
{
    static tq::quelt::VectorizedData const data = [] {
        tq::quelt::VectorizedData d{};
        for (int i = 0; i < 8; ++i) {
            d.reflectanceRed[i] = 0.1f + 0.11f * float(i);
            d.reflectanceGreen[i] = 0.9f - 0.07f * float(i);
            d.reflectanceBlue[i] = 0.05f + 0.05f * float(i % 3);
        }
        return d;
    }();
    return data;
}

// A context in a path slot's room, header filled as the integrator would
// before a hit: the z-up frame, full frame blend, flags 0.
inline std::unique_ptr<tq::quelt::MaterialContextBig> makeContext()
{
    auto big = std::make_unique<tq::quelt::MaterialContextBig>();
    std::memset(static_cast<void*>(big.get()), 0, sizeof(tq::quelt::MaterialContextBig));
    tq::quelt::MaterialContext& c = big->context;
    c.frame = tq::quelt::TangentFrame(tq::quelt::float3{0.f, 0.f, 1.f});
    c.frameBlend = 1.f;
    c.woLocal = tq::quelt::float3{7.f, 7.f, 7.f};
    return big;
}

} // namespace engine_test
