// The photon map's fixed-radius search: against a brute-force scan of random
// photons and queries, its strict tests, the list's cap, the all-or-nothing
// search box, tiny radii over large boxes, and rebuilds.

#include "engine/atlas/photon_caustic_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

PhotonCaustic photonAt(float x, float y, float z)
{
    PhotonCaustic p{};
    p.power = float3{1.f, 1.f, 1.f};
    p.direction = float3{0.f, 0.f, 1.f};
    p.facingNormal = float3{0.f, 0.f, 1.f};
    p.geometricNormal = float3{0.f, 0.f, 1.f};
    p.position = float3{x, y, z};
    return p;
}

// Builds `map` over the photons, the way the solver merges them.
void build(PhotonCausticMap& map, std::vector<PhotonCaustic> const& photons, float radius)
{
    Vector<PhotonCaustic, true> list;
    ASSERT_TRUE(list.create(photons.size()));
    std::copy(photons.begin(), photons.end(), list.data);
    ASSERT_TRUE(map.createNumPhotons(photons.size()));
    ASSERT_TRUE(map.copyPhotons(list, 0));
    map.create(false, radius, false);
}

std::vector<unsigned> search(PhotonCausticMap const& map, double3 p, float3 n, float r, float plane,
                             unsigned* passed = nullptr)
{
    unsigned ids[NearestSearchMaxRadius::kIdBufferSize];
    unsigned count = 0;
    map.findNearestsInDiscRadius(ids, count, p, n, r, plane, passed);
    std::vector<unsigned> found(ids, ids + count);
    std::sort(found.begin(), found.end());
    return found;
}

// The same tests, photon by photon.
std::vector<unsigned> bruteForce(std::vector<PhotonCaustic> const& photons, double3 p, float3 n, float r,
                                 float plane)
{
    std::vector<unsigned> found;
    for (unsigned i = 0; i < photons.size(); ++i) {
        float3 const q = photons[i].position;
        double const dx = double(q.x) - p.x;
        double const dy = double(q.y) - p.y;
        double const dz = double(q.z) - p.z;
        bool const inDisc = float(dx * dx + dy * dy + dz * dz) < r * r;
        bool const inPlane = std::fabs(float(n.x * dx + n.y * dy + n.z * dz)) < plane;
        if (inDisc && inPlane)
            found.push_back(i);
    }
    return found;
}

TEST(PhotonSearch, FindsWhatABruteForceScanFinds)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    struct Case {
        char const* what;
        float extent;
        float buildRadius;
        unsigned photons;
    };
    // A compact cloud, a wide flat one, and a tiny radius over a large box
    // (cells per axis limited, wider cells).
    Case const cases[] = {
        {"cloud", 1.f, 0.05f, 4000},
        {"flat", 20.f, 0.4f, 3000},
        {"tiny radius, large box", 2e6f, 1e-3f, 2000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PhotonCaustic> photons;
        bool const flat = std::string(c.what) == "flat";
        for (unsigned i = 0; i < c.photons; ++i)
            photons.push_back(photonAt(unit(rng) * c.extent, unit(rng) * c.extent, flat ? 0.f : unit(rng) * c.extent));
        // Clusters around a few photons so that large radii see many.
        for (unsigned i = 0; i < 200; ++i) {
            float3 const q = photons[i % 5].position;
            photons.push_back(photonAt(q.x + (unit(rng) - 0.5f) * c.buildRadius,
                                       q.y + (unit(rng) - 0.5f) * c.buildRadius, q.z));
        }
        PhotonCausticMap map;
        build(map, photons, c.buildRadius);
        EXPECT_LE(map.resolution.x, 1u << 20);
        EXPECT_LE(map.resolution.y, 1u << 20);

        unsigned nonEmpty = 0;
        for (int k = 0; k < 600; ++k) {
            // Half the queries next to a photon, half anywhere in the box.
            float3 const near = photons[rng() % photons.size()].position;
            double3 const p = k % 2 == 0 ? double3{near.x + (unit(rng) - 0.5f) * c.buildRadius,
                                                   near.y + (unit(rng) - 0.5f) * c.buildRadius, near.z}
                                         : double3{unit(rng) * c.extent, unit(rng) * c.extent,
                                                   flat ? 0.0 : double(unit(rng) * c.extent)};
            float3 n{unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f};
            float const len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            n = float3{n.x / len, n.y / len, n.z / len};
            if (flat && k % 3 == 0)
                n = float3{0.f, 0.f, 1.f};
            float const r = c.buildRadius * (k % 4 == 0 ? 1.f : unit(rng));
            float const plane = k % 5 == 0 ? 1e9f : c.buildRadius * unit(rng);
            std::vector<unsigned> const expected = bruteForce(photons, p, n, r, plane);
            unsigned passed = 0;
            std::vector<unsigned> const found = search(map, p, n, r, plane, &passed);
            EXPECT_EQ(passed, expected.size()) << "query " << k;
            if (expected.size() <= NearestSearchMaxRadius::kMaxFound)
                ASSERT_EQ(found, expected) << "query " << k;
            else
                EXPECT_EQ(found.size(), NearestSearchMaxRadius::kMaxFound) << "query " << k;
            nonEmpty += expected.empty() ? 0 : 1;
        }
        EXPECT_GT(nonEmpty, 200u);
    }
}

TEST(PhotonSearch, StrictTestsSingleCellsAndTheBoxesEdges)
{
    PhotonCausticMap map;
    // One photon of build radius 0.5: a box of 4r per axis, a 2 x 2 x 2 grid.
    build(map, {photonAt(0.f, 0.f, 0.f)}, 0.5f);
    EXPECT_EQ(map.resolution.x, 2u);
    EXPECT_EQ(map.resolution.y, 2u);
    EXPECT_EQ(map.resolution.z, 2u);
    for (float3 n : {float3{0.f, 0.f, 1.f}, float3{1.f, 0.f, 0.f}, float3{0.6f, 0.f, 0.8f}})
        EXPECT_EQ(search(map, double3{0, 0, 0}, n, 0.5f, 0.01f).size(), 1u);

    float3 const up{0.f, 0.f, 1.f};
    // Exactly at the radius, or exactly at the plane distance: not found.
    EXPECT_TRUE(search(map, double3{0.5, 0, 0}, up, 0.5f, 1.f).empty());
    EXPECT_EQ(search(map, double3{0.4999, 0, 0}, up, 0.5f, 1.f).size(), 1u);
    EXPECT_TRUE(search(map, double3{0, 0, double(0.25f)}, up, 0.5f, 0.25f).empty());
    EXPECT_EQ(search(map, double3{0, 0, double(0.25f)}, up, 0.5f, 0.2501f).size(), 1u);
    // Radius 0 finds nothing; neither does a disc whose box leaves the grid
    // or a point far outside it.
    EXPECT_TRUE(search(map, double3{0, 0, 0}, up, 0.f, 1.f).empty());
    EXPECT_TRUE(search(map, double3{0.9, 0, 0}, up, 0.5f, 1.f).empty());
    EXPECT_TRUE(search(map, double3{1e30, 0, 0}, up, 0.5f, 1.f).empty());
    EXPECT_TRUE(search(map, double3{std::nan(""), 0, 0}, up, 0.5f, 1.f).empty());

    bool outside = false;
    EXPECT_EQ(map.gridCoords(outside, double3{-0.9, 0.9, 0.1}, map.resolution).x, 0u);
    EXPECT_FALSE(outside);
    uint3 const clamped = map.gridCoords(outside, double3{5.0, -5.0, 0.0}, map.resolution);
    EXPECT_TRUE(outside);
    EXPECT_EQ(clamped.x, 1u);
    EXPECT_EQ(clamped.y, 0u);

    // Two photons in one cell and one in the next along x.
    build(map, {photonAt(0.f, 0.f, 0.f), photonAt(0.1f, 0.f, 0.f), photonAt(1.3f, 0.f, 0.f)}, 0.5f);
    EXPECT_EQ(search(map, double3{0.65, 0, 0}, up, 0.5f, 1.f), (std::vector<unsigned>{}));
    EXPECT_EQ(search(map, double3{0.85, 0, 0}, up, 0.5f, 1.f), (std::vector<unsigned>{2}));
    EXPECT_EQ(search(map, double3{0.5, 0, 0}, up, 0.5f, 1.f), (std::vector<unsigned>{1}));
    EXPECT_EQ(search(map, double3{0.0, 0, 0}, up, 0.5f, 1.f), (std::vector<unsigned>{0, 1}));
}

TEST(PhotonSearch, ListsAtMost255AndCountsAllThatPass)
{
    std::vector<PhotonCaustic> photons;
    for (unsigned i = 0; i < 300; ++i) {
        float const a = 0.01f * float(i);
        float const d = 0.3f * float(i) / 300.f;
        photons.push_back(photonAt(d * std::cos(a), d * std::sin(a), 0.f));
    }
    PhotonCausticMap map;
    build(map, photons, 0.5f);
    unsigned ids[NearestSearchMaxRadius::kIdBufferSize];
    unsigned count = 0;
    unsigned passed = 0;
    map.findNearestsInDiscRadius(ids, count, double3{0, 0, 0}, float3{0.f, 0.f, 1.f}, 0.5f, 0.01f, &passed);
    EXPECT_EQ(count, 255u);
    EXPECT_EQ(passed, 300u);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_LT(ids[i], 300u);
}

TEST(PhotonSearch, RebuildsReplaceTheMapAndNoPhotonsFindNothing)
{
    PhotonCausticMap map;
    float3 const up{0.f, 0.f, 1.f};
    // Nothing built yet.
    EXPECT_TRUE(search(map, double3{0, 0, 0}, up, 0.5f, 1.f).empty());
    build(map, {photonAt(0.f, 0.f, 0.f), photonAt(0.2f, 0.f, 0.f)}, 0.5f);
    EXPECT_EQ(search(map, double3{0, 0, 0}, up, 0.5f, 1.f).size(), 2u);
    // A rebuild from another list sees only that list.
    build(map, {photonAt(5.f, 5.f, 5.f)}, 0.5f);
    EXPECT_TRUE(search(map, double3{0, 0, 0}, up, 0.5f, 1.f).empty());
    EXPECT_EQ(search(map, double3{5, 5, 5}, up, 0.5f, 1.f), (std::vector<unsigned>{0}));
    // A rebuild with no photons finds nothing, whatever was built before.
    ASSERT_TRUE(map.createNumPhotons(0));
    map.create(false, 0.5f, false);
    EXPECT_TRUE(search(map, double3{5, 5, 5}, up, 0.5f, 1.f).empty());
    // Neither does a map built with a radius of 0, below 0 or not a number,
    // or one whose photons were discarded.
    for (float bad : {0.f, -0.5f, std::nanf("")}) {
        build(map, {photonAt(0.f, 0.f, 0.f)}, bad);
        EXPECT_TRUE(search(map, double3{0, 0, 0}, up, 1e-9f, 1.f).empty()) << bad;
        EXPECT_TRUE(search(map, double3{0, 0, 0}, up, 0.5f, 1.f).empty()) << bad;
    }
    build(map, {photonAt(0.f, 0.f, 0.f)}, 0.5f);
    map.create(false, 0.5f, true);
    EXPECT_TRUE(search(map, double3{0, 0, 0}, up, 0.5f, 1.f).empty());
    EXPECT_EQ(map.positions.size, 0u);

    // A list that does not fit where it is copied is refused whole.
    Vector<PhotonCaustic, true> two;
    ASSERT_TRUE(two.create(2));
    two.data[0] = photonAt(0.f, 0.f, 0.f);
    two.data[1] = photonAt(1.f, 0.f, 0.f);
    ASSERT_TRUE(map.createNumPhotons(3));
    EXPECT_TRUE(map.copyPhotons(two, 1));
    EXPECT_FALSE(map.copyPhotons(two, 2));
    EXPECT_EQ(map.positions.data[2].x, 1.f);
    EXPECT_EQ(map.photon(1).position.x, 0.f);
}

} // namespace
