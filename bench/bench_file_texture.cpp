// The file texture's outColor per sample, through the node model as a
// material reads it while rendering: nearest, bilinear and bicubic, with the
// image's colour taken as linear (no processor), converted from sRGB at
// every sample (one processor apply each: the texture's colour output is
// not connected, so it keeps no linear copy), and converted once at Prep
// into the linear copy a connected colour output reads (space 2), on 1 and
// 16 threads, over a Float3
// image cached from an EXR file: 1024 x 1024 as bench_texture_image's, where
// most samples miss the processor's caches, and 64 x 64, which stays in them
// and so shows what the Eval itself costs.
//
// Aims: no allocation per Eval (the "allocs_per_eval" counter, each
// thread's own; a run that allocates fails), and a sample costing at most
// 1.5 times the raw lookup of the same image (BM_Raw*, the lookups
// bench_texture_image times) plus one processor apply (BM_ProcessorApply).

#include "node_bench_support.h"

#include "core/text/tq_string.h"
#include "engine/images/image.h"
#include "nodes/textures/file_texture.h"
#include "nodes/textures/image_textures.h"
#include "core/io/image_io.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Rgbad;
using tq::quelt::float2;
using tq::quelt::Image;
using tq::quelt_sdk::EvalCtx;

constexpr std::uint32_t kSides[2] = {1024, 64};
constexpr std::uint32_t kPeriod = 251; // the pixel values repeat with this period
// The sampling point walks the image in steps of these many pixels, which
// visit scattered pixels, as neighbouring shading points of a render rarely
// share one.
constexpr float kStepPixelsU = 7.31f;
constexpr float kStepPixelsV = 3.17f;

float pixelValue(std::size_t i)
{
    return float(i % kPeriod) / float(kPeriod);
}

// For each image size, nine file textures of its file (three filters, three
// ways to colour), shared by every thread as the render threads share a
// scene's nodes, and the same pixels as a bare image for the raw lookups.
struct TextureScene {
    tq_test::TempDir dir{"bench-file-texture"};
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* textures[2][3][3] = {};
    Image raw[2];
    int users = 0;

    impl::Node* make(std::string const& name, std::string const& file, char const* colorSpace,
                     char const* interpolation, bool connected)
    {
        bench::Procedures const procs{fileTextureInit, fileTexturePrep, fileTextureEval, fileTextureFree};
        impl::Node* const node = bench::makeNode(scene.get(), "fileTexture", name.c_str(), procs);
        if (connected) {
            auto* user = dynamic_cast<impl::Node*>(scene.get()->createNode(
                String("lambert"), String(("user" + std::to_string(users++)).c_str()), String()));
            if (!user || !user->findInput(String("reflectance"))->connect(node->outputNamed(String("outColor"))))
                std::abort();
        }
        node->findInput(String("dir"))->setString(String(dir.path().c_str()));
        node->findInput(String("file"))->setString(String(file.c_str()));
        node->findInput(String("ext"))->setString(String(".exr"));
        node->findInput(String("colorSpace"))->setString(String(colorSpace));
        node->findInput(String("interpolation"))->setString(String(interpolation));
        bench::prepNode(node);
        auto const* record = static_cast<FileTexture*>(node->data());
        if (!record->data.loaded || (record->linear != nullptr) != (connected && record->toLinear))
            std::abort();
        return node;
    }

    void writeImage(int size, std::uint32_t side)
    {
        std::vector<float> pixels(std::size_t(side) * side * 3);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = pixelValue(i);
        std::string const file = dir.file("pixels" + std::to_string(side) + ".exr");
        auto out = OIIO::ImageOutput::create(file);
        if (!out || !out->open(file, OIIO::ImageSpec(int(side), int(side), 3, OIIO::TypeDesc::FLOAT)) ||
            !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) || !out->close())
            std::abort();
        raw[size].create({side, side}, Image::Float3);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            reinterpret_cast<float*>(raw[size].data.data)[i] = pixelValue(i);
    }

    TextureScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        char const* const spaces[3] = {"linear", "sRGB", "sRGB"};
        char const* const filters[3] = {"none", "bilinear", "bicubic"};
        for (int size = 0; size < 2; ++size) {
            std::uint32_t const side = kSides[size];
            writeImage(size, side);
            for (int s = 0; s < 3; ++s)
                for (int f = 0; f < 3; ++f)
                    textures[size][s][f] =
                        make(std::string(spaces[s]) + std::to_string(s) + filters[f] + std::to_string(side),
                             "pixels" + std::to_string(side), spaces[s], filters[f], s == 2);
        }
    }
};

TextureScene& shared()
{
    static TextureScene scene;
    return scene;
}

// The unit-square point, stepped by whole-image pixel strides.
struct Walk {
    float u = 0.37f, v = 0.11f;
    float stepU, stepV;

    explicit Walk(std::uint32_t side) : stepU(kStepPixelsU / float(side)), stepV(kStepPixelsV / float(side)) {}

    void step()
    {
        u += stepU;
        v += stepV;
        if (u >= 1.0f)
            u -= 1.0f;
        if (v >= 1.0f)
            v -= 1.0f;
    }
};

// outColor of texture [size][space][filter]; the context is the thread's own.
void BM_FileTextureColor(benchmark::State& state)
{
    int const size = int(state.range(2));
    impl::Node* const node = shared().textures[size][state.range(0)][state.range(1)];
    tq::quelt_sdk::interfaces::IOutput const* const output = node->outputNamed(String("outColor"));
    float2 uvs[16] = {};
    EvalCtx ctx;
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    Walk walk(kSides[size]);
    Rgbad colour{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        uvs[0] = float2{walk.u, walk.v};
        output->evalRgba(colour, &ctx);
        benchmark::DoNotOptimize(colour);
        walk.step();
    }
    bench::reportEvalAllocations(state, before);
}
BENCHMARK(BM_FileTextureColor)
    ->ArgNames({"srgb", "filter", "small"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}})
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime();

// The raw lookups of the same image at the same points, in pixel units for
// the two filters.
void BM_RawLookup(benchmark::State& state)
{
    int const size = int(state.range(1));
    Image const& image = shared().raw[size];
    float const side = float(kSides[size]);
    int const filter = int(state.range(0));
    Walk walk(kSides[size]);
    float rgba[4];
    for (auto _ : state) {
        if (filter == 0)
            image.rgbaFromClampedUV(rgba, float2{walk.u, walk.v});
        else if (filter == 1)
            image.rgbaBilinear(rgba, float2{walk.u * side, walk.v * side});
        else
            image.rgbaBicubic(rgba, float2{walk.u * side, walk.v * side});
        benchmark::DoNotOptimize(rgba);
        walk.step();
    }
}
BENCHMARK(BM_RawLookup)
    ->ArgNames({"filter", "small"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime();

// One sRGB-to-linear conversion of one pixel of three floats.
void BM_ProcessorApply(benchmark::State& state)
{
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    tq::imageio::ProcessorHandle const processor =
        io ? io->processor(tq::imageio::Config::Default, "sRGB", "linear") : nullptr;
    if (!processor) {
        state.SkipWithError("no processor");
        return;
    }
    Walk walk(kSides[0]);
    for (auto _ : state) {
        float pixel[3] = {walk.u, walk.v, 0.5f};
        processor->apply(pixel);
        benchmark::DoNotOptimize(pixel);
        walk.step();
    }
}
BENCHMARK(BM_ProcessorApply)->Threads(1)->Threads(16)->UseRealTime();

} // namespace
