// The colour operators' Eval as a material reads them while rendering: a
// colour blend of four constant layers, a colour ramp of eight stops, and an
// RGB transform of a constant colour and of a file texture stored in sRGB
// (whose colour it takes into sRGB and back), through the output's
// evaluation on nodes of the core definitions.
//
// Aims: no allocation per Eval (the "allocs_per_eval" counter, each
// thread's own; a run that allocates fails). The blend is also timed by
// calling its procedure directly with and without its hold of the
// floating-point environment, which gives the hold's share of an Eval; the
// hold alone (save, clear, non-stop mode, restore) is BM_HoldFloatEnvironment.

#include "node_bench_support.h"

#include "core/text/tq_string.h"
#include "nodes/colour/colour_operators.h"
#include "nodes/core/float_environment.h"
#include "nodes/textures/image_textures.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

#include <cstdlib>
#include <string>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Rgbad;
using tq::quelt::float2;
using tq::quelt_sdk::EvalCtx;
using bench::Procedures;

constexpr int kRampStops = 8;
constexpr double kRampValue = 0.6; // a segment past the middle: the scan reads five positions

// The nodes, prepared once and shared by every thread as the render threads
// share a scene's nodes.
struct ColourScene {
    tq_test::TempDir dir{"bench-colour-nodes"};
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* blend = nullptr;
    impl::Node* ramp = nullptr;
    impl::Node* plainXform = nullptr;
    impl::Node* texture = nullptr;
    impl::Node* encodedXform = nullptr;

    impl::Node* make(char const* type, char const* name, Procedures const& procs)
    {
        return bench::makeNode(scene.get(), type, name, procs);
    }

    // The node's object array made n elements long.
    static ifc::IInput* element(impl::Node* node, char const* array, int i, int n)
    {
        ifc::IInput* const a = node->findInput(String(array));
        while (a->inputCount() < static_cast<unsigned long long>(n))
            a->appendElement();
        return a->inputAt(static_cast<unsigned long long>(i));
    }

    void makeBlend()
    {
        blend = make("colorBlend", "blend", Procedures{colorBlendInit, colorBlendPrep, colorBlendEval, colorBlendFree});
        struct Layer {
            Rgbad color;
            double opacity;
            char const* mode;
        };
        Layer const layers[4] = {{Rgbad{0.9, 0.4, 0.2, 0.8}, 0.7, "softLight"},
                                 {Rgbad{0.3, 0.6, 0.9, 1.0}, 0.5, "screen"},
                                 {Rgbad{0.5, 0.5, 0.2, 0.6}, 1.0, "multiply"},
                                 {Rgbad{0.2, 0.3, 0.4, 1.0}, 1.0, "normal"}};
        for (int i = 0; i < 4; ++i) {
            ifc::IInput* const e = element(blend, "colors", i, 4);
            e->inputNamed(String("color"))->setRgba(layers[i].color);
            e->inputNamed(String("opacity"))->setReal(layers[i].opacity);
            e->inputNamed(String("blendMode"))->setString(String(layers[i].mode));
        }
        bench::prepNode(blend);
    }

    void makeRamp()
    {
        ramp = make("colorRamp", "ramp", Procedures{colorRampInit, colorRampPrep, colorRampEval, colorRampFree});
        for (int i = 0; i < kRampStops; ++i) {
            ifc::IInput* const e = element(ramp, "stops", i, kRampStops);
            double const p = double(i) / (kRampStops - 1);
            e->inputNamed(String("color"))->setRgba(Rgbad{p, 1.0 - p, 0.5, 1.0});
            e->inputNamed(String("position"))->setReal(p);
        }
        ramp->findInput(String("value"))->setReal(kRampValue);
        bench::prepNode(ramp);
    }

    // Adjusted in all four ways, so that the precomputed matrix applies.
    impl::Node* makeXform(char const* name)
    {
        impl::Node* const node =
            make("rgbXform", name, Procedures{rgbXformInit, rgbXformPrep, rgbXformEval, rgbXformFree});
        node->findInput(String("map"))->setRgba(Rgbad{0.6, 0.3, 0.2, 1.0});
        node->findInput(String("hue"))->setReal(0.1);
        node->findInput(String("saturation"))->setReal(0.2);
        node->findInput(String("brightness"))->setReal(0.1);
        node->findInput(String("contrast"))->setReal(0.3);
        return node;
    }

    // A 4 x 4 image taken as sRGB: the texture answers "sRGB" on its
    // colour-space output, so the transform gets both processors.
    void makeTexture()
    {
        std::string const file = dir.file("swatch.exr");
        float pixels[4 * 4 * 3];
        for (int i = 0; i < 4 * 4 * 3; ++i)
            pixels[i] = float(i) / (4 * 4 * 3);
        auto out = OIIO::ImageOutput::create(file);
        if (!out || !out->open(file, OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::FLOAT)) ||
            !out->write_image(OIIO::TypeDesc::FLOAT, pixels) || !out->close())
            std::abort();
        texture = make("fileTexture", "texture",
                       Procedures{fileTextureInit, fileTexturePrep, fileTextureEval, fileTextureFree});
        texture->findInput(String("dir"))->setString(String(dir.path().c_str()));
        texture->findInput(String("file"))->setString(String("swatch"));
        texture->findInput(String("ext"))->setString(String(".exr"));
        texture->findInput(String("colorSpace"))->setString(String("sRGB"));
        bench::prepNode(texture);
    }

    ColourScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        makeBlend();
        makeRamp();
        plainXform = makeXform("plain");
        bench::prepNode(plainXform);
        makeTexture();
        encodedXform = makeXform("encoded");
        if (!encodedXform->findInput(String("map"))->connect(texture->outputNamed(String("outColor"))))
            std::abort();
        bench::prepNode(encodedXform);
    }
};

ColourScene& colours()
{
    static ColourScene shared;
    return shared;
}

// A context at one texture coordinate, as a hit gives it.
struct HitContext {
    float2 uvs[16];
    EvalCtx ctx;

    HitContext()
    {
        for (float2& uv : uvs)
            uv = float2{0.4f, 0.6f};
        ctx.uvs = uvs;
        ctx.uvCount = 16;
    }
};

void evalColour(benchmark::State& state, impl::Node const* node)
{
    ifc::IOutput const* const output = node->outputNamed(String("outColor"));
    HitContext hit;
    Rgbad value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool const ok = output->evalRgba(value, &hit.ctx);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}

void BM_ColorBlend4Layers(benchmark::State& state)
{
    evalColour(state, colours().blend);
}
BENCHMARK(BM_ColorBlend4Layers)->ThreadRange(1, 16)->UseRealTime();

// The blend's procedure called directly, as the output's evaluation calls
// it, with the floating-point environment held and without.
template <bool kHeld>
void blendProcedure(benchmark::State& state)
{
    impl::Node const* const node = colours().blend;
    HitContext hit;
    hit.ctx.output = node->outputNamed(String("outColor"));
    hit.ctx.nodeData = node->data();
    Rgbad value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool const ok = kHeld ? colorBlendEval(&hit.ctx, &value) : tq::nodes::colorBlendEvalUnheld(&hit.ctx, &value);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}

void BM_ColorBlendProcedureHeld(benchmark::State& state)
{
    blendProcedure<true>(state);
}
BENCHMARK(BM_ColorBlendProcedureHeld);

void BM_ColorBlendProcedureUnheld(benchmark::State& state)
{
    blendProcedure<false>(state);
}
BENCHMARK(BM_ColorBlendProcedureUnheld);

void BM_HoldFloatEnvironment(benchmark::State& state)
{
    for (auto _ : state) {
        tq::nodes::HeldFloatEnvironment const held;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HoldFloatEnvironment);

void BM_ColorRamp8Stops(benchmark::State& state)
{
    evalColour(state, colours().ramp);
}
BENCHMARK(BM_ColorRamp8Stops)->ThreadRange(1, 16)->UseRealTime();

void BM_RgbXformPlain(benchmark::State& state)
{
    evalColour(state, colours().plainXform);
}
BENCHMARK(BM_RgbXformPlain)->ThreadRange(1, 16)->UseRealTime();

// Includes the file texture's own Eval (BM_FileTextureAlone).
void BM_RgbXformSrgbTexture(benchmark::State& state)
{
    evalColour(state, colours().encodedXform);
}
BENCHMARK(BM_RgbXformSrgbTexture)->ThreadRange(1, 16)->UseRealTime();

void BM_FileTextureAlone(benchmark::State& state)
{
    evalColour(state, colours().texture);
}
BENCHMARK(BM_FileTextureAlone);

} // namespace
