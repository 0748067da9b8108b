// The destructors of the legacy film's buffer groups: each releases every
// array it holds, in reverse order of declaration, so the members must stay
// declared in the order the release follows.

#include "engine/film/qsi_buffers.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace {

using tq::quelt::QsiBuffers;
using tq::quelt::uint2;

// Bytes the process's allocator holds for the program now.
std::size_t bytesInUse()
{
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Every array the sizes below give is larger than this, so one that is not
// released shows.
constexpr std::size_t kSmallestArray = 16 * 1024;
constexpr uint2 kRes{64, 64};
constexpr uint2 kRes2x2{128, 128};

void fill(QsiBuffers::NewProduction& g)
{
    ASSERT_TRUE(g.xyzSums.create(uint2{kRes.x + 1, kRes.y + 1}));
    ASSERT_TRUE(g.luminance2x2.create(uint2{kRes2x2.x + 1, kRes2x2.y + 1}));
    ASSERT_TRUE(g.tileHdr2x2.create(kRes2x2));
    ASSERT_TRUE(g.tileLdr2x2.create(kRes2x2));
    ASSERT_TRUE(g.tile2x2.create(kRes2x2));
}

void fill(QsiBuffers::Production& g)
{
    ASSERT_TRUE(g.sampleCounts.create(kRes));
    ASSERT_TRUE(g.hostIds.create(4096));
    ASSERT_TRUE(g.hostSeconds.create(4096));
    ASSERT_TRUE(g.normalSums.create(kRes2x2));
    ASSERT_TRUE(g.albedoSums.create(kRes2x2));
}

void fill(QsiBuffers& g)
{
    fill(g.newProduction);
    fill(g.production);
    ASSERT_TRUE(g.xyz1x1.create(uint2{kRes.x + 2, kRes.y + 2}));
    ASSERT_TRUE(g.cameraEffects.create(kRes2x2));
    ASSERT_TRUE(g.denoiser.create2x2(kRes));
    ASSERT_TRUE(g.image1x1.create(kRes));
    ASSERT_TRUE(g.imageOutput.create(kRes));
    ASSERT_TRUE(g.imageRgba8.create(kRes));
}

// Builds the group in place, fills every array and runs its destructor:
// what the arrays held must be back with the allocator.
template <class Group>
void expectDestructorReleasesAll(char const* what)
{
    alignas(Group) unsigned char storage[sizeof(Group)];
    Group* group = new (storage) Group();
    std::size_t const before = bytesInUse();
    fill(*group);
    std::size_t const filled = bytesInUse();
    if (filled < before + kSmallestArray) {
        group->~Group();
        GTEST_SKIP() << "the allocator does not report its use";
    }
    group->~Group();
    std::size_t const after = bytesInUse();
    EXPECT_LT(after, before + kSmallestArray) << what << ": " << (after - before) << " of "
                                              << (filled - before) << " bytes still held";
}

// Addresses of members, in the order the table lists them.
template <std::size_t N>
void expectDeclaredInOrder(char const* what, void const* const (&members)[N])
{
    for (std::size_t i = 1; i < N; ++i)
        EXPECT_LT(members[i - 1], members[i]) << what << ": member " << i << " is out of place";
}

} // namespace

TEST(QsiBuffers, DestructorsReleaseEveryArray)
{
    expectDestructorReleasesAll<QsiBuffers::NewProduction>("NewProduction");
    expectDestructorReleasesAll<QsiBuffers::Production>("Production");
    expectDestructorReleasesAll<QsiBuffers>("QsiBuffers");
}

// Destruction runs backwards through the declarations: tile2x2, tileLdr2x2,
// tileHdr2x2, luminance2x2, xyzSums; albedoSums, normalSums, the per-run
// vectors, sampleCounts; the film's own images, then Production, then
// NewProduction.
TEST(QsiBuffers, ReleaseOrderIsReverseDeclarationOrder)
{
    QsiBuffers b;
    QsiBuffers::NewProduction const& n = b.newProduction;
    QsiBuffers::Production const& p = b.production;
    void const* const newProduction[] = {&n.xyzSums, &n.luminance2x2, &n.tileHdr2x2, &n.tileLdr2x2, &n.tile2x2};
    void const* const production[] = {&p.sampleCounts, &p.hostIds, &p.hostSeconds, &p.normalSums, &p.albedoSums};
    void const* const buffers[] = {&b.newProduction, &b.production, &b.xyz1x1,      &b.cameraEffects,
                                   &b.denoiser,      &b.image1x1,   &b.imageOutput, &b.imageRgba8};
    expectDeclaredInOrder("NewProduction", newProduction);
    expectDeclaredInOrder("Production", production);
    expectDeclaredInOrder("QsiBuffers", buffers);
}
