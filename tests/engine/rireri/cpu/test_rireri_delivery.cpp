// The path tracer's deliveries in whole renders: extra passes rendered into
// the film, delivered and written beside the beauty image, and observers that
// ask the solver for more from inside onImage without holding the render up.

#include "engine/camera/diaphragm.h"
#include "engine/geometry/pending_surface.h"
#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/scene/scene.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "tests/engine/embree_test_quad.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/solver_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace solver_test;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::rireri::cpu::Passes;
using tq::quelt::rireri::cpu::RireriCpuDummy;
using tq_test::runWithWatchdog;

// The square [-h, h]^2 in the plane z = 0, facing +z, in Embree.
class Square final : public tq::quelt::PendingSurface {
public:
    explicit Square(float h) : half(h) { bounds = tq::quelt::Bbox{{-h, -h, -0.1f}, {h, h, 0.1f}}; }

    std::uint64_t onGetNumElements() const override { return 1; }
    void onSetupEmbree(RTCDevice device) override
    {
        releaseEmbree();
        float const corners[12] = {-half, -half, 0.f, half, -half, 0.f, half, half, 0.f, -half, half, 0.f};
        embreeScene = tq_test::oneQuadScene(device, corners, &embreeGeometryId);
    }
    bool onSimpleHit(float3& normal, float2*, RTCRayHit const& hit, tq::quelt::Instance const&, bool) const override
    {
        normal = {0.f, 0.f, hit.ray.dir_z > 0.f ? -1.f : 1.f};
        return hit.ray.dir_z < 0.f;
    }
    bool onHit(float3& position, tq::quelt::HitPoint& hitPoint, tq::quelt::TangentFrame& frame, float2* uvs,
               RTCRayHit const& hit, tq::quelt::Instance const&, tq::quelt::Material const&) const override
    {
        float3 const p = tq::quelt::rireri::cpu::impl::rayEnd(hit.ray);
        float3 const n{0.f, 0.f, hit.ray.dir_z > 0.f ? -1.f : 1.f};
        position = p;
        hitPoint.position = p;
        hitPoint.normal = n;
        hitPoint.altNormal = n;
        hitPoint.frontPosition = {p.x, p.y, p.z + 1e-4f * n.z};
        hitPoint.backPosition = {p.x, p.y, p.z - 1e-4f * n.z};
        hitPoint.kind = tq::quelt::HitPoint::kindSurface;
        frame = tq::quelt::TangentFrame(n);
        for (int i = 0; i < 16; ++i)
            uvs[i] = {hit.hit.u, hit.hit.v};
        return true;
    }

    float half;
};

// Keeps a copy of the last image delivered under each name: the delivered
// image points into the film, which the next image overwrites.
class CopyingObserver : public RecordingObserver {
public:
    void onProgress(String pass, tq::quelt_sdk::Progress progress) override
    {
        RecordingObserver::onProgress(pass, progress);
        sequence.push_back("progress " + std::to_string(progress.progress()));
    }
    void onImage(String pass, tq::quelt_sdk::Image image) override
    {
        RecordingObserver::onImage(pass, image);
        sequence.push_back("image " + str(pass));
        std::vector<float3>& copy = last[str(pass)];
        copy.resize(image.width() * image.height());
        for (std::size_t i = 0; i < copy.size(); ++i)
            copy[i] = {image.rgbf()[i][0], image.rgbf()[i][1], image.rgbf()[i][2]};
        width = image.width();
    }

    float3 at(std::string const& pass, std::size_t x, std::size_t y) { return last[pass].at(y * width + x); }

    std::map<std::string, std::vector<float3>> last;
    std::size_t width = 0;
    // Images and progress values in the order they came.
    std::vector<std::string> sequence;
};

class RireriDelivery : public SolverScene {
protected:
    void SetUp() override
    {
        SolverScene::SetUp();
        setResolution(kWidth, kHeight);
        // A 36 x 24 mm film behind a 35 mm lens: about 5.1 x 3.4 units wide
        // at the square.
        scene->thinLensCamera.sensor.filmSize = {0.036f, 0.024f};
        scene->thinLensCamera.create(Node(), false, {0.f, 0.f, 5.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 0.035f,
                                     new tq::quelt::CircularDiaphragm(0.001f), 8.0f, 0.01f, 0.0f, 0.0f, false,
                                     false, false, 0.0f, String("manual"));
        scene->camera = &scene->thinLensCamera;
        setResolution(kWidth, kHeight);
        scene->embreeDevice = rtcNewDevice(nullptr);
        ASSERT_NE(scene->embreeDevice, nullptr);
        scene->spacePartition.initializeEmbreeScene(scene->embreeDevice, false);

        // The square fills the middle of the view and leaves the corners empty.
        *scene->intersectors.add() = &square;
        auto const index = static_cast<tq::quelt::Index>(scene->instances.size);
        *scene->instances.add() = new tq::quelt::Instance(
            index, tq::quelt_sdk::Path(), index, square, tq::quelt::Matrix4d::identity(), scene->fallbackMaterial,
            tq::quelt::ElementMaterials(),
            tq::quelt::instanceVisibleToCamera | tq::quelt::instanceVisibleToIndirect |
                tq::quelt::instanceVisibleInReflection | tq::quelt::instanceVisibleInRefraction |
                tq::quelt::instanceCastShadows | tq::quelt::instancePathVisible);
        scene->spacePartition.build(*scene);
        ASSERT_TRUE(scene->spacePartition.waitForBuild(std::chrono::seconds(20))) << "the build did not end";

        ASSERT_TRUE(beauty.findInput("samplesLimit").set(0.016));
        ASSERT_TRUE(beauty.findInput("saveImage").set(static_cast<long long>(0)));
    }

    void TearDown() override { scene->spacePartition.free(*scene); }

    Node addPass(char const* type, char const* name)
    {
        Node pass = make(type, name);
        tq::quelt_sdk::Input extra = settings.findInput("extraPasses");
        EXPECT_TRUE(extra.isArray());
        EXPECT_TRUE(extra.appendElement().set(pass));
        return pass;
    }

    static bool waitEnded(RireriCpuDummy const& d) { return d.waitForEnd(std::chrono::seconds(20)); }

    static constexpr std::uint32_t kWidth = 24;
    static constexpr std::uint32_t kHeight = 16;
    Square square{1.0f};
};

TEST_F(RireriDelivery, ExtraPassesAreDeliveredAndWrittenWithTheirValues)
{
    runWithWatchdog("render with extra passes", [&] {
        addPass("zPass", "depth");
        addPass("normalPass", "normals");
        addPass("alphaPass", "alpha");
        CopyingObserver observer;
        RireriCpuDummy dummy(false, settings, beauty);
        dummy.subscribe(&observer);
        dummy.start(scene->view(), 0);
        ASSERT_TRUE(waitEnded(dummy));
        dummy.unsubscribe(&observer);
        ASSERT_FALSE(dummy.failed);
        for (char const* name : {"depth", "normals", "alpha", "beauty"})
            ASSERT_EQ(observer.last.count(name), 1u) << name;
        EXPECT_EQ(observer.images.back().region().width, 0) << "the whole frame goes as the whole image";
        std::size_t const cx = kWidth / 2, cy = kHeight / 2;

        // Coverage: every sample of the middle hits the square, none of a corner.
        float3 const middle = observer.at("alpha", cx, cy);
        EXPECT_FLOAT_EQ(middle.x, 1.0f);
        EXPECT_FLOAT_EQ(observer.at("alpha", 0, 0).x, 0.0f);
        for (float3 const& v : observer.last["alpha"]) {
            ASSERT_GE(v.x, 0.0f);
            ASSERT_LE(v.x, 1.0f);
        }

        // Depth runs over the range the path threads saw: the middle of the
        // square is its nearest point, the empty corner is white.
        EXPECT_LT(observer.at("depth", cx, cy).x, 0.1f);
        EXPECT_FLOAT_EQ(observer.at("depth", 0, 0).x, 1.0f);
        float nearest = 1.0f, farthest = 0.0f;
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x)
                if (observer.at("alpha", x, y).x == 1.0f) {
                    nearest = std::min(nearest, observer.at("depth", x, y).x);
                    farthest = std::max(farthest, observer.at("depth", x, y).x);
                }
        EXPECT_LT(nearest, 0.1f);
        EXPECT_GT(farthest, 0.5f) << "a covered pixel near the square's edge is near the far end of the range";

        // The square faces the camera: (0, 0, 1) maps to (0.5, 0.5, 1).
        float3 const n = observer.at("normals", cx, cy);
        EXPECT_NEAR(n.x, 0.5f, 1e-5f);
        EXPECT_NEAR(n.y, 0.5f, 1e-5f);
        EXPECT_NEAR(n.z, 1.0f, 1e-5f);

        // At the end: post-processing, each pass under its node's name, the
        // final beauty image, then the render is complete.
        ASSERT_GE(observer.sequence.size(), 6u);
        std::vector<std::string> const expected = {"progress 2.000000", "image depth", "image normals",
                                                   "image alpha",      "image beauty", "progress 1.000000"};
        EXPECT_EQ(std::vector<std::string>(observer.sequence.end() - 6, observer.sequence.end()), expected);

        // Every pass and the beauty image have a file of their own.
        std::vector<std::string> files;
        for (Passes::Pass const* p : dummy.solver->passes.all) {
            files.push_back(str(p->outputPath));
            EXPECT_TRUE(std::filesystem::exists(files.back())) << files.back();
        }
        EXPECT_EQ(files.size(), 3u);
        EXPECT_TRUE(std::filesystem::exists(str(dummy.outputPath)));
    });
}

TEST_F(RireriDelivery, ObserversMayAskTheSolverFromInsideOnImage)
{
    runWithWatchdog("re-entrant observer", [&] {
        Node const alpha = addPass("alphaPass", "alpha");
        std::string const during = out + "/during.png";
        std::string const after = out + "/after.png";

        // On the first image it asks for a write and a display; on the third
        // it subscribes a second observer; on the sixth it stops the render.
        struct Asking : RecordingObserver {
            RireriCpuDummy* solver = nullptr;
            RecordingObserver* second = nullptr;
            String path;
            Node pass;
            int images = 0;
            void onImage(String name, tq::quelt_sdk::Image image) override
            {
                RecordingObserver::onImage(name, image);
                ++images;
                if (images == 1) {
                    solver->requestWriteImage(pass, path, 8, String("sRGB"));
                    solver->requestDisplayUpdate();
                } else if (images == 3) {
                    solver->subscribe(second);
                } else if (images == 6) {
                    solver->stopRequest();
                }
            }
        };
        ASSERT_TRUE(beauty.findInput("samplesLimit").set(0.0));
        RecordingObserver second;
        Asking asking;
        RireriCpuDummy dummy(false, settings, beauty);
        asking.solver = &dummy;
        asking.second = &second;
        asking.path = String(during.c_str());
        asking.pass = beauty;
        dummy.subscribe(&asking);
        dummy.start(scene->view(), 0);
        ASSERT_TRUE(waitEnded(dummy));
        EXPECT_EQ(asking.count("stop beauty"), 1);
        EXPECT_GT(second.count("image"), 0);
        EXPECT_TRUE(std::filesystem::exists(during)) << "the loop served the recorded write";

        // After the end a write of an extra pass delivers the pass first,
        // from inside the write; a write its observer asks for then is done
        // once that delivery is over.
        asking.images = 0;
        asking.pass = beauty;
        asking.path = String(after.c_str());
        std::string const passFile = out + "/alpha-after.png";
        dummy.requestWriteImage(alpha, String(passFile.c_str()), 8, String("sRGB"));
        EXPECT_TRUE(std::filesystem::exists(passFile));
        EXPECT_EQ(asking.events.back().rfind("image", 0), 0u);
        EXPECT_TRUE(std::filesystem::exists(after));
        dummy.unsubscribe(&asking);
        dummy.unsubscribe(&second);
    });
}

TEST_F(RireriDelivery, RequestsWhileThePathThreadsWorkWaitForTheBarrier)
{
    runWithWatchdog("requests during an iteration", [&] {
        Node const alpha = addPass("alphaPass", "alpha");
        ASSERT_TRUE(beauty.findInput("denoiseImage").set(String("atEnd")));
        CopyingObserver observer;
        RireriCpuDummy dummy(false, settings, beauty);
        dummy.start(scene->view(), 0);
        ASSERT_TRUE(waitEnded(dummy));
        dummy.subscribe(&observer);
        auto& solver = *dummy.solver;
        std::string const file = out + "/mid.png";
        auto request = [&] {
            dummy.displayUpdateRequested = true;
            dummy.writeRequested = true;
            dummy.requestedPass = beauty;
            dummy.requestedPath = String(file.c_str());
            dummy.requestedBitDepth = 8;
            dummy.requestedColorSpace = String("sRGB");
        };

        // Mid-iteration: the display gets the last complete image at once,
        // the write waits.
        request();
        solver.pathThreadsWorking = true;
        solver.processPendingImageRequests(solver.film.threads);
        EXPECT_EQ(observer.sequence, std::vector<std::string>{"image beauty"});
        EXPECT_FALSE(dummy.displayUpdateRequested);
        EXPECT_TRUE(dummy.writeRequested);
        EXPECT_FALSE(std::filesystem::exists(file));

        // After the barrier the write is served and its request emptied; the
        // one image made for it is denoised as a final one would be.
        solver.pathThreadsWorking = false;
        solver.processPendingImageRequests(solver.film.threads);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_FALSE(dummy.writeRequested);
        EXPECT_TRUE(dummy.requestedPath.isEmpty());
        EXPECT_EQ(solver.film.denoise, solver.shouldDenoise(true));

        // With an extra pass in the film the beauty image is not at hand
        // mid-iteration: the display waits for the barrier too.
        ASSERT_TRUE(solver.writePass(alpha, String("sRGB"), solver.film));
        observer.sequence.clear();
        dummy.displayUpdateRequested = true;
        solver.pathThreadsWorking = true;
        solver.processPendingImageRequests(solver.film.threads);
        EXPECT_TRUE(observer.sequence.empty());
        solver.pathThreadsWorking = false;
        solver.processPendingImageRequests(solver.film.threads);
        EXPECT_EQ(observer.sequence, std::vector<std::string>{"image beauty"});
        EXPECT_EQ(solver.film.denoise, solver.shouldDenoise(false)) << "a display alone";
        EXPECT_NE(solver.shouldDenoise(false), solver.shouldDenoise(true));
        // Regenerated: the middle is the grey square's shade, not the white
        // of full coverage.
        EXPECT_LT(observer.at("beauty", kWidth / 2, kHeight / 2).x, 0.9f);
        dummy.unsubscribe(&observer);

        // A node that is none of the solver's extra passes renders nothing.
        EXPECT_FALSE(solver.writePass(beauty, String("sRGB"), solver.film));
    });
}

TEST_F(RireriDelivery, DiagnosticViewsDrawWhenAskedAndKeepTheirInterval)
{
    runWithWatchdog("diagnostic views", [&] {
        CopyingObserver observer;
        RireriCpuDummy dummy(false, settings, beauty);
        dummy.start(scene->view(), 0);
        ASSERT_TRUE(waitEnded(dummy));
        dummy.subscribe(&observer);
        tq::quelt_sdk::Input view = settings.createInput(String("displayImage"), AttrType::String);
        ASSERT_TRUE(view);

        struct Case {
            char const* view;
            double waited; // seconds on the view timer
            std::vector<std::string> delivered;
            bool restarted;
        };
        std::vector<Case> const cases = {
            {"render", 1.0, {}, false},
            {"guilty", 1.0, {}, true},
            {"relaxing", 1.0, {}, true},
            {"level", 1.0, {"image level"}, true},
            {"samples", 1.0, {"image samples"}, true},
            {"all", 1.0, {"image level", "image samples", "image gini"}, true},
            {"all", 0.25, {}, false},
        };
        FakeClock clock;
        tq::quelt::ImageFloat scratch;
        ASSERT_TRUE(scratch.create(tq::quelt::uint2{kWidth, kHeight}));
        for (Case const& c : cases) {
            ASSERT_TRUE(view.set(String(c.view)));
            observer.sequence.clear();
            tq::quelt::Timer viewTimer(true);
            clock.advance(c.waited);
            dummy.solver->showViews(viewTimer, scratch);
            EXPECT_EQ(observer.sequence, c.delivered) << c.view;
            EXPECT_EQ(viewTimer.elapsed() < 0.01f, c.restarted) << c.view;
            EXPECT_EQ(dummy.solver->outputHoldsBeauty, c.delivered.empty()) << c.view;
            dummy.solver->outputHoldsBeauty = true;
        }
        dummy.unsubscribe(&observer);
    });
}

// The views draw with the gradient the settings name: two names give two
// pictures of the same samples, and a name of no gradient falls back to the
// one a view starts with.
TEST_F(RireriDelivery, DiagnosticViewsUseTheNamedGradient)
{
    runWithWatchdog("view gradients", [&] {
        CopyingObserver observer;
        RireriCpuDummy dummy(false, settings, beauty);
        dummy.start(scene->view(), 0);
        ASSERT_TRUE(waitEnded(dummy));
        dummy.subscribe(&observer);
        ASSERT_TRUE(settings.findInput(String("displayImage")).set(String("samples")));
        FakeClock clock;
        tq::quelt::ImageFloat scratch;
        ASSERT_TRUE(scratch.create(tq::quelt::uint2{kWidth, kHeight}));
        std::map<std::string, std::vector<float3>> drawn;
        for (char const* name : {"inferno", "magma", "turbo", "viridis", "none of them"}) {
            ASSERT_TRUE(settings.findInput(String("falseColor")).set(String(name)));
            observer.last.clear();
            tq::quelt::Timer viewTimer(true);
            clock.advance(1.0);
            dummy.solver->showViews(viewTimer, scratch);
            ASSERT_EQ(observer.last.count("samples"), 1u) << name;
            drawn[name] = observer.last["samples"];
        }
        auto same = [](std::vector<float3> const& a, std::vector<float3> const& b) {
            for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
                if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
                    return false;
            return a.size() == b.size();
        };
        char const* const named[] = {"inferno", "magma", "turbo", "viridis"};
        for (char const* a : named) {
            for (char const* b : named) {
                if (std::string(a) < std::string(b)) {
                    EXPECT_FALSE(same(drawn[a], drawn[b])) << a << " and " << b << " draw alike";
                }
            }
        }
        EXPECT_TRUE(same(drawn["none of them"], drawn["inferno"]));
        dummy.unsubscribe(&observer);
    });
}

TEST_F(RireriDelivery, StopOrAbortDuringNavigationEndsAfterTheFirstPreview)
{
    runWithWatchdog("stop during navigation", [&] {
        addPass("alphaPass", "alpha");
        for (bool const abort : {false, true}) {
            CopyingObserver observer;
            RireriCpuDummy dummy(false, settings, beauty);
            dummy.subscribe(&observer);
            dummy.start(scene->view(), 0);
            if (abort)
                dummy.abortRequest();
            else
                dummy.stopRequest();
            ASSERT_TRUE(waitEnded(dummy));
            dummy.unsubscribe(&observer);
            // The first iteration's preview, its progress report, and nothing
            // of production: no pass, no final image, no file.
            EXPECT_EQ(observer.sequence, (std::vector<std::string>{"image beauty", "progress 0.000000"}))
                << (abort ? "abort" : "stop");
            EXPECT_FALSE(std::filesystem::exists(str(dummy.outputPath)));
        }
    });
}

} // namespace
