#include "engine/threads/atomic.h"
#include "engine/util/timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using tq::quelt::Atomic;
using tq::quelt::Timer;

TEST(Atomic, ResultsOfEachOperation)
{
    std::uint32_t v = 5;
    EXPECT_EQ(Atomic::Set(v, 9), 5u); // the previous value
    EXPECT_EQ(Atomic::Add(v, 3), 12u); // the new value
    EXPECT_EQ(Atomic::Get(v), 12u);
    EXPECT_EQ(Atomic::Add(v, 0xFFFFFFFFu), 11u); // wraps like the unsigned word it is
    EXPECT_FALSE(Atomic::CompareAndSwap(v, 10, 1));
    EXPECT_EQ(v, 11u);
    EXPECT_TRUE(Atomic::CompareAndSwap(v, 11, 1));
    EXPECT_EQ(v, 1u);
}

TEST(Atomic, ConcurrentAddsSumExactly)
{
    constexpr int kThreads = 16;
    constexpr int kAdds = 100000;
    std::uint32_t sum = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kAdds; ++i)
                Atomic::Add(sum, 1);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Atomic::Get(sum), std::uint32_t(kThreads) * kAdds);
}

// Timers read a fake clock that the test moves by hand.
class TimerOnFakeTicks : public ::testing::Test {
protected:
    static constexpr std::uint64_t kSecond = 1000000000ull;

    void SetUp() override
    {
        s_now = 1000; // the clock never reads 0, which means "never"
        tq::quelt::impl::setTimerTickSource(&now);
    }
    void TearDown() override { tq::quelt::impl::setTimerTickSource(nullptr); }

    static void advance(double seconds) { s_now += static_cast<std::uint64_t>(seconds * kSecond); }

private:
    static std::uint64_t now() { return s_now; }
    static inline std::uint64_t s_now = 0;
};

TEST_F(TimerOnFakeTicks, StoppedTimeIsExcluded)
{
    Timer timer(true);
    advance(2);
    timer.stop();
    advance(5); // stopped: does not count
    EXPECT_FLOAT_EQ(timer.elapsed(), 2.0f);
    timer.resume();
    advance(1);
    timer.resume(); // running: nothing changes
    timer.stop();
    advance(7);
    timer.stop(); // already stopped: keeps the first stop
    EXPECT_FLOAT_EQ(timer.elapsed(), 3.0f);

    timer.start(); // restarts from now
    advance(0.5);
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.5f);
    timer.reset();
    EXPECT_EQ(timer.elapsed(), 0.0f);
}

TEST_F(TimerOnFakeTicks, NeverStartedAndJustStarted)
{
    Timer idle;
    advance(3);
    idle.stop(); // a timer that never ran cannot be stopped
    EXPECT_EQ(idle.elapsed(), 0.0f);

    Timer now(true);
    EXPECT_FLOAT_EQ(now.elapsed(), 1e-9f); // the floor of a zero span

    Timer late;
    late.resume(); // a never-started timer starts on resume
    advance(4);
    EXPECT_FLOAT_EQ(late.elapsed(), 4.0f);
}

TEST(Timer, TicksFollowTheSteadyClock)
{
    Timer::Tick a;
    Timer::Tick b;
    a.capture();
    Timer timer(true);
    b.capture();
    EXPECT_NE(a.tick, 0u);
    EXPECT_LE(a.tick, b.tick);
    EXPECT_GE(timer.elapsed(), 1e-9f);
}
