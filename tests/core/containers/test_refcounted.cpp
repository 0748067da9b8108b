/*
 * Checks that a reference-counted object is destroyed exactly once, however its handles are
 * copied, moved, cleared or released. Each test hands its own atomic counter to the objects it
 * creates, and their destructor adds one to it, so destruction can be observed without touching a
 * dead object. The last test runs the same check with two threads releasing at once.
 */
#include "core/containers/tq_refcounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace {

// Counts its own destructions into a counter owned by the test.
class Counted : public tq::RefCounted {
public:
    explicit Counted(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { m_destroyed.fetch_add(1); }

private:
    // Held by reference, so the counter must outlive the object. The tests declare it before their
    // handles, which are therefore destroyed first.
    std::atomic<int>& m_destroyed;
};

using Handle = tq::RefersTo<tq::RefCounted>;
using InterfaceHandle = tq::RefersTo<tq::IRefCounted>;

// Reads through the handle, so h must not be null.
uint32_t countOf(Handle const& h) { return h.get()->refCount(); }

TEST(RefCounted, NewObjectStartsUnowned)
{
    std::atomic<int> destroyed{0};
    auto* object = new Counted(destroyed);
    EXPECT_EQ(object->refCount(), 0u);
    {
        Handle h(object);
        EXPECT_EQ(countOf(h), 1u);
        Handle copy = h;
        EXPECT_EQ(countOf(h), 2u);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCounted, NullHandles)
{
    std::atomic<int> destroyed{0};
    {
        Handle empty;
        EXPECT_TRUE(empty.isNull());
        Handle copy = empty;
        EXPECT_TRUE(copy.isNull());
    } // destroying null handles releases nothing

    Handle a(new Counted(destroyed));
    Handle b(new Counted(destroyed));
    Handle const null;
    a = null; // releases only what a held
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(countOf(b), 1u);
}

TEST(RefCounted, SelfAssignmentKeepsTheObject)
{
    std::atomic<int> destroyed{0};
    Handle a(new Counted(destroyed));
    Handle& alias = a;
    // Releasing the old object before taking the new one would drop the count from 1 to 0 here and
    // destroy the object being assigned.
    a = alias;
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(countOf(a), 1u);
    a = std::move(alias);
    EXPECT_EQ(destroyed.load(), 0);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(countOf(a), 1u);
}

TEST(RefCounted, AssignmentMovesOneReference)
{
    std::atomic<int> destroyed{0};
    Handle a(new Counted(destroyed));
    Handle b(new Counted(destroyed));
    // A raw pointer adds no reference; it stays usable below only while some handle still holds
    // the object.
    tq::RefCounted* first = a.get();
    b = a;
    EXPECT_EQ(destroyed.load(), 1); // b's old object
    EXPECT_EQ(b.get(), first);
    EXPECT_EQ(first->refCount(), 2u);

    Handle c = std::move(b);
    EXPECT_TRUE(b.isNull());
    // The move hands b's reference to c, so the count stays 2, now for a and c.
    EXPECT_EQ(first->refCount(), 2u);
    a = Handle();
    c = Handle();
    EXPECT_EQ(destroyed.load(), 2);
}

TEST(RefCounted, InterfaceHandleDestroysThroughVirtualDestructor)
{
    std::atomic<int> destroyed{0};
    {
        InterfaceHandle h(new Counted(destroyed));
        InterfaceHandle copy(h);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

// Two handles to one object released on two threads at the same moment: the
// object is destroyed exactly once, every round.
TEST(RefCounted, ConcurrentReleaseDestroysExactlyOnce)
{
    constexpr int kRounds = 2000;
    std::atomic<int> destroyed{0};
    // Starts below the first round number, so no worker touches its handle before round 0 has been
    // set up.
    std::atomic<int> round{-1};
    std::atomic<int> done{0};
    Handle handles[2];

    auto worker = [&](int which) {
        for (int r = 0; r < kRounds; ++r) {
            while (round.load() != r)
                std::this_thread::yield();
            handles[which] = Handle();
            done.fetch_add(1);
        }
    };
    std::thread t0(worker, 0);
    std::thread t1(worker, 1);
    for (int r = 0; r < kRounds; ++r) {
        // Both handles must be filled before round is stored, because that store lets the workers
        // release them. The count is then 2, one for each thread.
        handles[0] = Handle(new Counted(destroyed));
        handles[1] = handles[0];
        round.store(r);
        // done is never reset: it reaches 2 after round 0 and 4 after round 1. Waiting for it also
        // keeps this thread from refilling a handle that a worker is still clearing.
        while (done.load() != 2 * (r + 1))
            std::this_thread::yield();
        EXPECT_EQ(destroyed.load(), r + 1) << "round " << r;
    }
    t0.join();
    t1.join();
    EXPECT_EQ(destroyed.load(), kRounds);
}

} // namespace
