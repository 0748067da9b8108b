// The scene kit's scenes as the engine sees them: the emitter records of the
// furnace box, and camera rays into the Cornell box against the walls the
// tutorial data places.

#include "tests/engine/scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scene_kit::Kit;
using tq::quelt::float3;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

TEST(SceneKit, FurnaceBoxListsOneEmitterRecordPerLight)
{
    // Each face is cut into split by split lights, so the counts are 6, 24 and 96 while the summed
    // area must stay 6 * 2 * 2 = 24. With split 2 that averages 1 per record.
    for (int split : {1, 2, 4}) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        scene_kit::FurnaceBox const box = scene_kit::furnaceBox(kit, split, 1.f);
        kit.camera(float3{0.f, 0.f, -0.5f}, float3{0.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f}, 60.f, {8, 8});
        ASSERT_TRUE(kit.finish()) << kit.error();
        auto const& records = kit.scene().renderData.emitters;
        ASSERT_EQ(records.size, std::uint64_t(6 * split * split)) << split;
        double area = 0.0;
        for (std::uint64_t i = 0; i < records.size; ++i) {
            ASSERT_NE(records[i].instance, nullptr);
            // The link must hold both ways, and by address: the instance points at this very
            // element of the array, not at an equal copy.
            EXPECT_EQ(records[i].instance->emitterData, &records[i]);
            area += records[i].totalArea;
        }
        EXPECT_NEAR(area, 24.0, 1e-4) << "the six faces of the cube of side 2";
        EXPECT_EQ(box.lights.size(), std::size_t(6 * split * split));
        // Every illumination role has its environment.
        for (tq::quelt::Environment const* e : kit.scene().environmentSystem.system.environments)
            EXPECT_NE(e, nullptr);
    }
}

// The first face of the tutorial data a ray meets, by brute force over the
// file's quads (split along the diagonal Embree uses): object name and
// distance.
struct Reference {
    struct Quad {
        std::string object;
        float3 v[4];
    };
    std::vector<Quad> quads;

    // Reads the file in one pass. An object name applies to the faces after it until the next
    // name, and a face can use only vertices already read. Lines with other keys are ignored.
    explicit Reference(std::string const& path)
    {
        std::ifstream file(path);
        std::vector<float3> vertices;
        std::string object, line;
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "v") {
                float3 p{};
                in >> p.x >> p.y >> p.z;
                vertices.push_back(p);
            } else if (key == "o") {
                in >> object;
            } else if (key == "f") {
                Quad q{object, {}};
                int k = 0;
                long index = 0;
                // Positive indices count from 1, negative ones back from the latest vertex: with 8
                // vertices read, 1 gives element 0 and -1 gives element 7. Negative ones therefore
                // have to be resolved here, before more vertices arrive. Reading stops after four
                // corners.
                while (k < 4 && in >> index)
                    q.v[k++] = vertices[std::size_t(index < 0 ? long(vertices.size()) + index : index - 1)];
                // A face with fewer than four readable indices is dropped, so triangles never
                // enter the reference.
                if (k == 4)
                    quads.push_back(q);
            }
        }
    }

    // Möller-Trumbore intersection in double precision, independent of the engine's tracer.
    // Dividing by the signed determinant accepts hits from either side of the triangle. The result
    // t is in units of the length of d and is written only on a hit.
    static bool triangle(float3 o, float3 d, float3 a, float3 b, float3 c, double& t)
    {
        double const e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        double const e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        double const p[3] = {d.y * e2[2] - d.z * e2[1], d.z * e2[0] - d.x * e2[2], d.x * e2[1] - d.y * e2[0]};
        double const det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // A determinant near zero means the ray runs parallel to the triangle or the triangle has
        // no area; the division below would blow up.
        if (std::fabs(det) < 1e-12)
            return false;
        double const s[3] = {double(o.x) - a.x, double(o.y) - a.y, double(o.z) - a.z};
        double const u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        double const q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        double const v = (d.x * q[0] + d.y * q[1] + d.z * q[2]) / det;
        double const h = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        // Points on an edge count as inside, so a ray through the shared diagonal of a quad is not
        // lost between its halves. Hits at or behind the origin are rejected.
        if (u < 0 || v < 0 || u + v > 1 || h <= 0)
            return false;
        t = h;
        return true;
    }

    // Keeps the nearest hit over all quads. On a miss it returns false, leaves object untouched
    // and sets distance to 1e30.
    bool first(float3 o, float3 d, std::string& object, double& distance) const
    {
        distance = 1e30;
        for (Quad const& q : quads) {
            double t = 0;
            // The halves are corners 0, 1, 3 and 2, 3, 1, sharing the diagonal from 1 to 3. The
            // second is tried only if the first misses. The strict comparison keeps the earlier
            // quad when two lie at the same distance.
            if ((triangle(o, d, q.v[0], q.v[1], q.v[3], t) || triangle(o, d, q.v[2], q.v[3], q.v[1], t)) &&
                t < distance) {
                distance = t;
                object = q.object;
            }
        }
        return distance < 1e30;
    }
};

TEST(SceneKit, CameraRaysIntoTheCornellBoxMeetTheTutorialsWalls)
{
    std::string const obj = scene_kit::cornellBoxObj();
    ASSERT_FALSE(obj.empty()) << "Embree's tutorial data is missing (scripts/install-deps brings embree-tools)";
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    scene_kit::CornellBox const box = scene_kit::cornellBox(kit, obj, {64, 64}, 1.f);
    ASSERT_EQ(box.objects.size(), 7u);
    ASSERT_TRUE(kit.finish()) << kit.error();
    Reference const reference(obj);
    // Checks the parser before its answers are used: a dropped face would otherwise show up as a
    // wrong wall further down.
    ASSERT_EQ(reference.quads.size(), 17u);

    int checked = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            // Samples every fourth pixel in both directions, from 2.37 to 62.37 in x and 2.61 to
            // 62.61 in y, which stays inside the 64 by 64 image.
            float const x = 2.f + 4.f * float(i) + 0.37f, y = 2.f + 4.f * float(j) + 0.61f;
            float3 o, d;
            kit.pixelRay(o, d, x, y);
            std::string expected;
            double distance = 0;
            std::uint32_t instance = 0;
            float t = 0;
            bool const hit = kit.trace(o, d, instance, t);
            // Hits and misses must both agree. After a shared miss, expected is still empty, so
            // the loop moves on before looking it up.
            ASSERT_EQ(hit, reference.first(o, d, expected, distance)) << x << ' ' << y;
            if (!hit)
                continue;
            tq::quelt::Instance const* want = box.find(expected);
            ASSERT_NE(want, nullptr) << expected;
            EXPECT_EQ(instance, want->index) << "pixel " << x << ' ' << y << " should see " << expected;
            // The tolerance is relative: at distance 3 the two may differ by 0.0003. They are
            // comparable because both are measured along the same d.
            EXPECT_NEAR(t, distance, 1e-4 * distance) << expected;
            ++checked;
        }
    // Of the 256 rays more than 200 must have hit; without this, a camera facing away from the box
    // would pass on matching misses alone.
    EXPECT_GT(checked, 200);

    // The classic view: red on the left, green on the right, the tall block
    // in front of the back wall at the centre.
    struct Spot {
        float x, y;
        char const* object;
    } const spots[] = {{3.5f, 32.5f, "red_wall"},
                       {60.5f, 32.5f, "green_wall"},
                       {32.5f, 2.5f, "ceiling"},
                       {32.5f, 62.5f, "floor"},
                       {32.5f, 32.5f, "tall_block"}};
    // These expectations are fixed by hand and do not go through the reference, so they also catch
    // a mirrored or upside-down camera, which would fool both tracers alike. Pixel y grows
    // downward: 2.5 sees the ceiling, 62.5 the floor.
    for (Spot const& s : spots) {
        float3 o, d;
        kit.pixelRay(o, d, s.x, s.y);
        std::uint32_t instance = 0;
        float t = 0;
        ASSERT_TRUE(kit.trace(o, d, instance, t)) << s.object;
        EXPECT_EQ(instance, box.find(s.object)->index) << s.object;
    }
}

} // namespace
