// The material-context rooms of a batch of path slots: the room a declared
// context size gets, when a batch keeps or rebuilds its rooms, and what new
// rooms hold.

#include "engine/base/material_context_rooms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using tq::quelt::MaterialContext;
using tq::quelt::MaterialContextBig;
using tq::quelt::MaterialContextRooms;

#if defined(__GLIBC__)
// While it lives, glibc fills the memory that an allocation hands out and
// that does not come zeroed (fresh mappings do) with 0x01 bytes: the bytes
// recycled memory may hold, and the random-walk medium kind.
class AllocationsFilledWithOnes {
public:
    AllocationsFilledWithOnes() { mallopt(M_PERTURB, 0xFE); }
    ~AllocationsFilledWithOnes() { mallopt(M_PERTURB, 0); }
    AllocationsFilledWithOnes(AllocationsFilledWithOnes const&) = delete;
    AllocationsFilledWithOnes& operator=(AllocationsFilledWithOnes const&) = delete;
};
#endif

TEST(MaterialContextRooms, RoomForADeclaredSize)
{
    constexpr std::size_t header = sizeof(MaterialContext);
    constexpr std::size_t align = MaterialContextRooms::kAlignment;
    struct Case {
        char const* what;
        std::uint32_t declared;
        std::size_t room;
    };
    for (Case const& c : {
             Case{"nothing declared: the largest room", ~0u, sizeof(MaterialContextBig)},
             Case{"less than a header: a header", 0u, header},
             Case{"a header exactly", std::uint32_t(header), header},
             Case{"one byte more: rounded up to the alignment", std::uint32_t(header + 1), header + align},
             Case{"a header and a spectrum", std::uint32_t(header + 32), header + 32},
             Case{"the largest room exactly", std::uint32_t(sizeof(MaterialContextBig)), sizeof(MaterialContextBig)},
             Case{"more than the largest room: the largest", std::uint32_t(sizeof(MaterialContextBig) + 1),
                  sizeof(MaterialContextBig)},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MaterialContextRooms::roomFor(c.declared), c.room);
        EXPECT_EQ(MaterialContextRooms::roomFor(c.declared) % align, 0u);
    }
}

TEST(MaterialContextRooms, RoomsAreAlignedApartAndKeptWhileTheyFit)
{
    MaterialContextRooms rooms;
    EXPECT_EQ(rooms.size(), 0u);
    std::uint32_t const declared = sizeof(MaterialContext) + 32;
    ASSERT_TRUE(rooms.create(512, declared));
    EXPECT_EQ(rooms.size(), 512u);
    EXPECT_EQ(rooms.roomBytes(), MaterialContextRooms::roomFor(declared));
    for (std::uint32_t i = 0; i + 1 < rooms.size(); ++i) {
        auto const at = reinterpret_cast<std::uintptr_t>(&rooms[i]);
        ASSERT_EQ(at % MaterialContextRooms::kAlignment, 0u) << i;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(&rooms[i + 1]) - at, rooms.roomBytes()) << i;
    }

    // The same count and room: the rooms (and what they hold) stay.
    rooms[7].context.hitFlags = 0x55u;
    tq::quelt::MaterialContextRoom const* first = &rooms[0];
    ASSERT_TRUE(rooms.create(512, declared));
    EXPECT_EQ(&rooms[0], first);
    EXPECT_EQ(rooms[7].context.hitFlags, 0x55u);

    // A material that needs more: rooms of the new size.
    ASSERT_TRUE(rooms.create(512, ~0u));
    EXPECT_EQ(rooms.roomBytes(), sizeof(MaterialContextBig));
    EXPECT_EQ(rooms.size(), 512u);

    ASSERT_TRUE(rooms.create(0, declared));
    EXPECT_EQ(rooms.size(), 0u);
    rooms.free();
    EXPECT_EQ(rooms.roomBytes(), 0u);
}

// A header field that no hit of a slot has set yet reads the same in every
// render, whatever the memory of the rooms held before: rooms of new memory
// are all zero. Sizes below the allocator's mapping threshold come from its
// heap, where memory is recycled.
TEST(MaterialContextRooms, NewRoomsAreZeroWhateverTheirMemoryHeld)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator takes no perturbation setting.
    GTEST_SKIP() << "fills allocations through glibc's perturbation setting";
#else
    struct Case {
        std::uint32_t count;
        std::uint32_t declared;
    };
    for (Case const& c : {Case{16, 0u}, Case{100, std::uint32_t(sizeof(MaterialContext) + 32)}}) {
        SCOPED_TRACE(c.count);
        std::size_t const bytes = std::size_t(c.count) * MaterialContextRooms::roomFor(c.declared);
        MaterialContextRooms rooms;
        {
            AllocationsFilledWithOnes const ones;
            // The fixture shows the fault: plain memory of this size holds ones.
            auto* const plain = static_cast<unsigned char*>(std::malloc(bytes));
            ASSERT_NE(plain, nullptr);
            bool const filled = plain[0] == 1 && plain[bytes - 1] == 1;
            std::free(plain);
            ASSERT_TRUE(filled) << "the allocator did not fill the memory it handed out";
            ASSERT_TRUE(rooms.create(c.count, c.declared));
        }
        auto const* const first = reinterpret_cast<unsigned char const*>(&rooms[0]);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            nonZero += first[i] != 0 ? 1u : 0u;
        EXPECT_EQ(nonZero, 0u);
        EXPECT_EQ(rooms[c.count - 1].context.mediumKind, tq::quelt::mediumNone);
        EXPECT_EQ(rooms[c.count - 1].context.spectral, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % MaterialContextRooms::kAlignment, 0u);
    }
#endif
}

} // namespace
