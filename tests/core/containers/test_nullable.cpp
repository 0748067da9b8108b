#include "core/containers/tq_nullable.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts the values alive, so a test sees every allocation freed.
struct Tracked {
    static inline int alive = 0;
    int v = 0;
    explicit Tracked(int value) : v(value) { ++alive; }
    Tracked(Tracked const& other) : v(other.v) { ++alive; }
    Tracked& operator=(Tracked const&) = default;
    ~Tracked() { --alive; }
};

TEST(Nullable, EmptyAssignedCopiedAndDestroyed)
{
    Tracked::alive = 0;
    {
        tq::Nullable<Tracked> none;
        EXPECT_TRUE(none.isNull());
        EXPECT_FALSE(none.hasValue());
        EXPECT_EQ(none.valueOr(Tracked(7)).v, 7);
        EXPECT_EQ(Tracked::alive, 0);

        none = Tracked(3); // an empty one allocates its value
        ASSERT_TRUE(none.hasValue());
        EXPECT_EQ(none.value().v, 3);
        EXPECT_EQ(Tracked::alive, 1);

        Tracked const* held = &none.value();
        none = Tracked(4); // a full one keeps its allocation
        EXPECT_EQ(&none.value(), held);
        EXPECT_EQ(none.value().v, 4);
        EXPECT_EQ(Tracked::alive, 1);

        tq::Nullable<Tracked> copy = none; // its own allocation
        ASSERT_TRUE(copy.hasValue());
        EXPECT_NE(&copy.value(), &none.value());
        EXPECT_EQ(copy.value().v, 4);
        EXPECT_EQ(Tracked::alive, 2);
        none.reset();
        EXPECT_TRUE(none.isNull());
        EXPECT_EQ(copy.value().v, 4);
        EXPECT_EQ(Tracked::alive, 1);

        copy = none; // assigning an empty one frees the value
        EXPECT_TRUE(copy.isNull());
        EXPECT_EQ(Tracked::alive, 0);

        tq::Nullable<Tracked> moved(Tracked(5));
        tq::Nullable<Tracked> into(std::move(moved));
        EXPECT_TRUE(moved.isNull());
        EXPECT_EQ(into.value().v, 5);
        tq::Nullable<Tracked> const& self = into;
        into = self; // self-assignment keeps the value
        EXPECT_EQ(into.value().v, 5);
        EXPECT_EQ(Tracked::alive, 1);
    }
    EXPECT_EQ(Tracked::alive, 0); // destroying frees the value
}

TEST(Nullable, HoldsTheIndexAndFlagTypes)
{
    tq::Nullable<unsigned int> index(0u);
    ASSERT_TRUE(index.hasValue());
    EXPECT_EQ(index.value(), 0u); // zero is a value, not "none"
    tq::Nullable<bool> flag(false);
    ASSERT_TRUE(flag.hasValue());
    EXPECT_FALSE(flag.value());
    EXPECT_TRUE(flag.valueOr(true) == false);
}

} // namespace
