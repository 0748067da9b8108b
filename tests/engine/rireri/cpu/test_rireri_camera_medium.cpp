// The camera-medium probe: which volumes a ray from the camera starts in,
// judged by each instance's first crossing, on a real space partition.

#include "engine/base/space_partition.h"
#include "engine/geometry/pending_surface.h"
#include "engine/materials/material_catalogue.h"
#include "engine/rireri/cpu/rirericpu.h"
#include "engine/scene/scene.h"
#include "tests/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace tq::quelt;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;

// Square sheets of [-1, 1]^2 at given heights; a sheet faces +z (`up`) or -z.
struct Sheets : PendingSurface {
    struct Sheet {
        float z;
        bool up;
    };
    std::vector<Sheet> sheets;

    explicit Sheets(std::vector<Sheet> s) : sheets(std::move(s)) { bounds = Bbox{{-1.f, -1.f, -10.f}, {1.f, 1.f, 10.f}}; }

    std::uint64_t onGetNumElements() const override { return sheets.size(); }
    void onSetupEmbree(RTCDevice device) override
    {
        releaseEmbree();
        embreeScene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        std::size_t const n = sheets.size();
        auto* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 4 * n));
        auto* q = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(unsigned), n));
        for (std::size_t s = 0; s < n; ++s) {
            float const corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int c = 0; c < 4; ++c) {
                v[12 * s + 3 * c] = corners[c][0];
                v[12 * s + 3 * c + 1] = corners[c][1];
                v[12 * s + 3 * c + 2] = sheets[s].z;
            }
            unsigned const b = unsigned(4 * s);
            unsigned const order[4] = {0, 1, 2, 3};
            for (int c = 0; c < 4; ++c)
                q[4 * s + c] = b + (sheets[s].up ? order[c] : order[3 - c]);
        }
        rtcCommitGeometry(g);
        embreeGeometryId = rtcAttachGeometry(embreeScene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(embreeScene);
    }
    // The front side is the side the geometric normal points to; the normal
    // given back faces the ray.
    bool onSimpleHit(float3& normal, float2*, RTCRayHit const& hit, Instance const&, bool) const override
    {
        float3 const ng{hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z};
        float const d = ng.x * hit.ray.dir_x + ng.y * hit.ray.dir_y + ng.z * hit.ray.dir_z;
        bool const front = d < 0.0f;
        normal = front ? ng : float3{-ng.x, -ng.y, -ng.z};
        return front;
    }
};

struct VolumeMaterial : MaterialLambert {
    VolumeMaterial() : MaterialLambert(Node()) {}
    bool onDefineVolume() const override { return true; }
};

class CameraMedium : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<Scene>();
        scene->embreeDevice = rtcNewDevice(nullptr);
        ASSERT_NE(scene->embreeDevice, nullptr);
        scene->spacePartition.initializeEmbreeScene(scene->embreeDevice, false);
    }

    // The scene releases the surfaces' Embree data when it goes, so they
    // live as long as the fixture.
    Instance* place(std::vector<Sheets::Sheet> sheets, Material const& material)
    {
        surfaces.push_back(std::make_unique<Sheets>(std::move(sheets)));
        Sheets& surface = *surfaces.back();
        *scene->intersectors.add() = &surface;
        auto const index = static_cast<Index>(scene->instances.size);
        Instance** slot = scene->instances.add();
        *slot = new Instance(index, Path(), index, surface, Matrix4d::identity(), material, ElementMaterials(), 0);
        return *slot;
    }

    std::vector<Instance const*> probe(float3 origin, float3 direction)
    {
        scene->spacePartition.build(*scene);
        EXPECT_TRUE(scene->spacePartition.waitForBuild(std::chrono::seconds(20))) << "the build did not end";
        Vector<Instance const*, true> found;
        rireri::cpu::Solver::ProbeCameraMediums(scene->view(), origin, direction, found);
        return std::vector<Instance const*>(found.begin(), found.end());
    }

    VolumeMaterial volume;
    MaterialLambert surface{Node()};
    std::vector<std::unique_ptr<Sheets>> surfaces;
    std::unique_ptr<Scene> scene;
};

TEST_F(CameraMedium, FirstCrossingDecides)
{
    tq_test::runWithWatchdog("camera-medium probe", [&] {
        // Around the camera: the ray leaves through the sheet at z = 1 from
        // behind and later crosses it again from the front at z = 5.
        Instance const* a = place({{1.f, true}, {5.f, false}}, volume);
        // Ahead: entered at z = 2 from outside, left at z = 3.
        place({{2.f, false}, {3.f, true}}, volume);
        // Also around the camera, but its material defines no volume.
        place({{4.f, true}}, surface);
        // A second volume around the camera, behind all the others.
        Instance const* b = place({{6.f, true}}, volume);

        std::vector<Instance const*> const found = probe({0.f, 0.f, 0.f}, {0.f, 0.f, 1.f});
        EXPECT_EQ(found, (std::vector<Instance const*>{a, b}));

        EXPECT_TRUE(probe({5.f, 5.f, 0.f}, {0.f, 0.f, 1.f}).empty()) << "a ray that hits nothing";
    });
}

} // namespace
