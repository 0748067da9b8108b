// The map textures evaluated from many render threads at once: each thread
// with its own context reads one shared node, which neither changes nor
// allocates (each thread counts its own allocations; this source brings the
// counter, which replaces the global operators for the whole program).

#include "bench/allocation_counter.h"

#include "tests/nodes/textures/map_texture_fixture.h"

#include <atomic>
#include <thread>

namespace image_texture_test {
namespace {

constexpr int kThreads = 16;
constexpr int kEvalsPerThread = 2000;

class MapThreads : public MapTextures {
public:
    // Runs `eval` on every thread with a context of its own; each thread's
    // allocations inside its loop are added up. `eval` answers whether the
    // value was the expected one.
    template <class Eval>
    void runEverywhere(Eval eval)
    {
        runEverywhere(1.0f, eval);
    }
    // The same with the points scaled towards the origin by `span`.
    template <class Eval>
    void runEverywhere(float span, Eval eval)
    {
        std::atomic<long> allocations{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                UvContext at((float(t % 4) / 4.0f + 0.125f) * span, (float(t / 4) / 4.0f + 0.125f) * span);
                long const before = bench::threadAllocations();
                for (int i = 0; i < kEvalsPerThread; ++i)
                    if (!eval(at.ctx, t))
                        wrong.fetch_add(1);
                allocations.fetch_add(bench::threadAllocations() - before);
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(wrong.load(), 0);
    }
};

TEST_F(MapThreads, ADisplacementMapOverItsFile)
{
    std::vector<float> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {float(i + 1) / 16.0f, 0.0f, 0.0f}); // never black
    ASSERT_TRUE(writeImage(path("ramp.exr"), 4, 4, 3, OIIO::TypeDesc::FLOAT, pixels));
    impl::Node* node = make("displacementMap", "d");
    setFile(node, "ramp.exr");
    node->findInput(String("offset"))->setReal(0.5);
    node->findInput(String("tangentFrame"))->setMat3(tiltedFrame());
    ASSERT_TRUE(node->nodePrep());
    ifc::IOutput* const out = node->outputNamed(String("outDisplacement"));
    runEverywhere([&](EvalCtx& ctx, int t) {
        Vec3d v{};
        double const s = 0.5 + double(pixels[std::size_t(3 * t)]);
        return out->evalVec3(v, &ctx) && std::fabs(v.y() - 0.6 * s) < 1e-6 && std::fabs(v.z() - 0.8 * s) < 1e-6;
    });
}

// The normal map over its file: the decoded texel of each thread's point.
TEST_F(MapThreads, ANormalMapOverItsFile)
{
    std::vector<float> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {0.5f + float(i) / 64.0f, 0.5f, 1.0f});
    ASSERT_TRUE(writeImage(path("normals.exr"), 4, 4, 3, OIIO::TypeDesc::FLOAT, pixels));
    impl::Node* node = make("normalMap", "n");
    setFile(node, "normals.exr");
    node->findInput(String("tangentFrame"))->setMat3(Mat3d::identity);
    ASSERT_TRUE(node->nodePrep());
    ifc::IOutput* const out = node->outputNamed(String("outNormal"));
    runEverywhere([&](EvalCtx& ctx, int t) {
        Vec3d v{};
        double const x = 2.0 * double(pixels[std::size_t(3 * t)]) - 1.0;
        return out->evalVec3(v, &ctx) && std::fabs(v.x() - x) < 1e-6 && std::fabs(v.z() - 1.0) < 1e-6;
    });
}

// The bump map's three samples shift the context's UV sets and position
// in arrays of the call and put them back: every thread sees the same
// slope, and its context as it was.
TEST_F(MapThreads, ABumpMapOverItsFile)
{
    std::vector<float> pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float const h = float(x) / 8.0f;
            pixels.insert(pixels.end(), {h, h, h});
        }
    ASSERT_TRUE(writeImage(path("heights.exr"), 8, 8, 3, OIIO::TypeDesc::FLOAT, pixels));
    impl::Node* node = make("bumpMap", "b");
    setFile(node, "heights.exr");
    node->findInput(String("tangentFrame"))->setMat3(Mat3d::identity);
    node->findInput(String("strength"))->setReal(1.0);
    ASSERT_TRUE(node->nodePrep());
    ifc::IOutput* const out = node->outputNamed(String("outNormal"));
    // Points in the left half, so that the step along u stays in the image.
    runEverywhere(0.5f, [&](EvalCtx& ctx, int) {
        Vec3d v{};
        tq::quelt::float2 const* const uvs = ctx.uvs;
        bool const ok = out->evalVec3(v, &ctx) && std::fabs(v.x() + 10.0 / 8.0) < 1e-6 && std::fabs(v.z() - 0.5) < 1e-12;
        return ok && ctx.uvs == uvs && ctx.position[0] == 0.0f && ctx.nodeData == nullptr;
    });
}

TEST_F(MapThreads, AThicknessMapOfConstants)
{
    impl::Node* node = make("thicknessMap", "t");
    node->findInput(String("map"))->setReal(500);
    ASSERT_TRUE(node->nodePrep());
    ifc::IOutput* const out = node->outputNamed(String("outThickness"));
    runEverywhere([&](EvalCtx& ctx, int) {
        double v = 0;
        return out->evalReal(v, &ctx) && v == 0.5;
    });
}

} // namespace
} // namespace image_texture_test
