// The material-context rooms of a batch of path slots: the room a declared
// context size gets, and when a batch keeps or rebuilds its rooms.

#include "engine/base/material_context_rooms.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using tq::quelt::MaterialContext;
using tq::quelt::MaterialContextBig;
using tq::quelt::MaterialContextRooms;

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

} // namespace
