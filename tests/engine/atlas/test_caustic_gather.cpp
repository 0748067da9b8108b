// Gather points: the chi-square table, binning by angle and ring, the
// uniformity test that keeps or shrinks the radius, the per-pixel lists and
// the map's statistics.

#include "engine/atlas/caustic_gather_map.h"

#include "core/math/tq_quadratic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

using namespace tq::quelt;

constexpr float kRadius = 1.f;

// A point at the origin in the z = 0 plane with the integrator's 8 x 2 bins.
CausticGatherPoint makePoint(float radius = kRadius, float minRadius = 0.01f)
{
    CausticGatherPointList list;
    list.addGatherPoint(float3{0.f, 0.f, 0.f}, float3{0.f, 0.f, 1.f}, float3{1.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f},
                        8, 2, radius, minRadius, 10.f * radius);
    EXPECT_EQ(list.size, 1u);
    return list.data[0];
}

// A photon position in angle bin `column` (of 8) and ring `ring` (of 2) of
// a point of radius 1 at the origin.
float3 inBin(unsigned column, unsigned ring)
{
    float const angle = (float(column) + 0.5f) * 6.2831855f / 8.f;
    float const d = ring == 0 ? 0.5f : 0.9f;
    return float3{d * std::cos(angle), d * std::sin(angle), 0.3f};
}

// Adds the photons, then the test as one gathering of `found` photons
// would run it after the last of them.
void gather(CausticGatherPoint& p, std::initializer_list<std::pair<unsigned, unsigned>> bins, unsigned found)
{
    for (auto const& [column, ring] : bins)
        p.addValue(inBin(column, ring), 1.f);
    p.update(found);
}

float binSum(CausticGatherPoint const& p)
{
    return std::accumulate(p.histogram, p.histogram + CausticGatherPoint::kMaxBins, 0.f);
}

TEST(CausticGather, ChiSquareTable)
{
    EXPECT_EQ(Math::ChiSq_CriValue_05[0], 100.f);
    struct Entry {
        int dof;
        float value;
    };
    for (Entry const e : {Entry{1, 3.84146f}, Entry{2, 5.99146f}, Entry{7, 14.0671f}, Entry{15, 24.9958f},
                          Entry{49, 66.3386f}})
        EXPECT_EQ(Math::ChiSq_CriValue_05[e.dof], e.value) << e.dof;
    for (int k = 2; k < Math::kChiSqEntries; ++k)
        EXPECT_GT(Math::ChiSq_CriValue_05[k], Math::ChiSq_CriValue_05[k - 1]);
}

TEST(CausticGather, BinsByAngleAndEqualAreaRing)
{
    CausticGatherPoint p = makePoint();
    for (unsigned column = 0; column < 8; ++column) {
        for (unsigned ring = 0; ring < 2; ++ring) {
            p.clearHistogram();
            p.addValue(inBin(column, ring), 2.f);
            EXPECT_EQ(p.histogram[ring * 8 + column], 2.f) << column << ", " << ring;
            EXPECT_EQ(binSum(p), 2.f);
        }
    }
    EXPECT_EQ(p.photonCount, 16u);
    // An angle that rounds to 2π lands in the last column; a photon beyond
    // the radius and one at the centre land in the outer and inner rings.
    p.clearHistogram();
    p.addValue(float3{0.5f, -1e-9f, 0.f}, 1.f);
    EXPECT_EQ(p.histogram[7], 1.f);
    p.addValue(float3{0.f, 3.f, 0.f}, 1.f);
    EXPECT_EQ(p.histogram[8 + 2], 1.f);
    p.addValue(float3{0.f, 0.f, 0.5f}, 1.f);
    EXPECT_EQ(p.histogram[0], 1.f);
    // √0.5 of the radius is the border between the rings.
    p.clearHistogram();
    p.addValue(float3{0.70f, 0.01f, 0.f}, 1.f);
    p.addValue(float3{0.72f, 0.01f, 0.f}, 1.f);
    EXPECT_EQ(p.histogram[0], 1.f);
    EXPECT_EQ(p.histogram[8], 1.f);
}

TEST(CausticGather, UniformityKeepsOrShrinksTheRadius)
{
    // The first gathering sets the threshold: no test before it is reached.
    CausticGatherPoint p = makePoint();
    gather(p, {{0, 0}, {0, 0}, {0, 0}}, 20);
    EXPECT_EQ(p.testThreshold, 20.f);
    EXPECT_EQ(p.radius, kRadius);
    EXPECT_EQ(p.photonCount, 3u);

    struct Case {
        char const* what;
        std::vector<std::pair<unsigned, unsigned>> bins;
        float radius;
        bool cleared;
    };
    std::vector<std::pair<unsigned, unsigned>> even;
    for (unsigned c = 0; c < 8; ++c)
        for (unsigned r = 0; r < 2; ++r)
            even.emplace_back(c, r);
    std::vector<std::pair<unsigned, unsigned>> innerEvenOuterOne;
    for (unsigned c = 0; c < 8; ++c)
        innerEvenOuterOne.emplace_back(c, 0);
    for (int i = 0; i < 8; ++i)
        innerEvenOuterOne.emplace_back(3, 1);
    Case const cases[] = {
        // Statistic 0.
        {"16 equal bins", even, kRadius, false},
        // Inner ring 21 > 14.0671.
        {"three in one inner bin", {{2, 0}, {2, 0}, {2, 0}}, kRadius * 0.8944272f, true},
        // Inner ring 14 < 14.0671, the disc 30 > 24.9958.
        {"two in one inner bin", {{5, 0}, {5, 0}}, kRadius * std::sqrt(0.5f), true},
        {"inner even, eight in one outer bin", innerEvenOuterOne, kRadius * std::sqrt(0.5f), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CausticGatherPoint q = makePoint();
        for (auto const& [column, ring] : c.bins)
            q.addValue(inBin(column, ring), 1.f);
        auto const n = static_cast<unsigned>(c.bins.size());
        q.update(n);
        EXPECT_NEAR(q.radius, c.radius, 2e-6f);
        if (c.cleared) {
            EXPECT_EQ(binSum(q), 0.f);
            EXPECT_EQ(q.photonCount, 0u);
            EXPECT_NEAR(q.testThreshold, 1.2f * float(n), 1e-5f);
        } else {
            EXPECT_EQ(binSum(q), float(n));
            EXPECT_EQ(q.testThreshold, float(n));
        }
    }

    // However many tests fail, the radius stops at its minimum.
    CausticGatherPoint floor = makePoint(kRadius, 0.3f);
    for (int i = 0; i < 40; ++i)
        gather(floor, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, 1);
    EXPECT_EQ(floor.radius, 0.3f);
    // A radius already below its minimum is raised where it is tested.
    CausticGatherPoint raised = makePoint(0.1f, 0.2f);
    gather(raised, {{1, 0}}, 5);
    EXPECT_EQ(raised.radius, 0.2f);
}

TEST(CausticGather, ListsTakePointsApartUpToFour)
{
    CausticGatherPointList list;
    float3 const n{0.f, 0.f, 1.f};
    float3 const t{1.f, 0.f, 0.f};
    float3 const b{0.f, 1.f, 0.f};
    auto add = [&](float x) { list.addGatherPoint(float3{x, 0.f, 0.f}, n, t, b, 8, 2, 0.1f, 0.01f, 1.f); };
    add(0.f);
    add(0.5f); // within the spacing of the first
    EXPECT_EQ(list.size, 1u);
    add(1.f); // exactly at the spacing: apart
    add(1.5f); // within the spacing of the second only: not apart from all
    EXPECT_EQ(list.size, 2u);
    add(3.f);
    add(5.f);
    add(7.f); // a fifth is never taken
    EXPECT_EQ(list.size, 4u);
    EXPECT_EQ(list.data[3].position.x, 5.f);
    EXPECT_EQ(list.data[1].photonCount, 0u);
    EXPECT_EQ(list.data[1].testThreshold, 0.f);
    EXPECT_EQ(list.data[1].radius, 0.1f);
    EXPECT_EQ(list.data[1].minRadius, 0.01f);
    EXPECT_EQ(binSum(list.data[1]), 0.f);

    // The first point within the spacing serves a vertex.
    EXPECT_EQ(list.nearest(float3{1.2f, 0.f, 0.f}, 1.f), list.data + 1);
    EXPECT_EQ(list.nearest(float3{0.6f, 0.f, 0.f}, 1.f), list.data + 0);
    EXPECT_EQ(list.nearest(float3{9.f, 0.f, 0.f}, 1.f), nullptr);

    // Histograms beyond the point's own room are refused.
    CausticGatherPointList other;
    other.addGatherPoint(float3{0.f, 0.f, 0.f}, n, t, b, 9, 2, 0.1f, 0.01f, 1.f);
    other.addGatherPoint(float3{0.f, 0.f, 0.f}, n, t, b, 1, 9, 0.1f, 0.01f, 1.f);
    EXPECT_EQ(other.size, 0u);
}

TEST(CausticGather, MapListsAndStatistics)
{
    CausticGatherMap map;
    float smallest = 0.f;
    float largest = 1.f;
    float smallestMin = 0.f;
    float const most = std::numeric_limits<float>::max();
    // Never created, then created without points.
    map.info(smallest, largest, smallestMin);
    EXPECT_EQ(smallest, most);
    EXPECT_EQ(largest, 0.f);
    EXPECT_EQ(smallestMin, most);
    ASSERT_TRUE(map.create(uint2{4, 3}));
    map.info(smallest, largest, smallestMin);
    EXPECT_EQ(smallest, most);
    EXPECT_EQ(largest, 0.f);
    EXPECT_EQ(smallestMin, most);
    EXPECT_EQ(map.list(3, 2), nullptr);
    EXPECT_EQ(map.list(4, 0), nullptr);
    EXPECT_EQ(map.createList(4, 0), nullptr);

    float3 const n{0.f, 0.f, 1.f};
    float3 const t{1.f, 0.f, 0.f};
    float3 const b{0.f, 1.f, 0.f};
    CausticGatherPointList* a = map.createList(3, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(map.list(3, 2), a);
    a->addGatherPoint(float3{0.f, 0.f, 0.f}, n, t, b, 8, 2, 0.5f, 0.05f, 1.f);
    a->addGatherPoint(float3{5.f, 0.f, 0.f}, n, t, b, 8, 2, 0.25f, 0.02f, 1.f);
    CausticGatherPointList* c = map.createList(0, 1);
    ASSERT_NE(c, nullptr);
    c->addGatherPoint(float3{0.f, 0.f, 0.f}, n, t, b, 8, 2, 2.f, 0.2f, 1.f);
    // Points at the smallest radius take no part.
    c->addGatherPoint(float3{5.f, 0.f, 0.f}, n, t, b, 8, 2, 1e-7f, 1e-8f, 1.f);
    map.info(smallest, largest, smallestMin);
    EXPECT_EQ(smallest, 0.25f);
    EXPECT_EQ(largest, 2.f);
    EXPECT_EQ(smallestMin, 0.02f);

    // Recreating releases the lists.
    ASSERT_TRUE(map.create(uint2{2, 2}));
    EXPECT_EQ(map.list(0, 1), nullptr);
    map.info(smallest, largest, smallestMin);
    EXPECT_EQ(largest, 0.f);
}

} // namespace
