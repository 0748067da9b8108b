// Every test runs in its own process (tests are discovered one by one), so each
// starts with a log that has not been flushed; the fixture subscribes first.

#include "core/system/tq_logging.h"
#include "core/system/tq_logprogress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using tq::LogProgress;
using tq::LogType;
using tq::String;

namespace {

// Collects the progress messages; other types only break the repeat filter.
class ProgressLog : public testing::Test {
protected:
    void SetUp() override
    {
        tq::subscribeLog(this, &ProgressLog::callback);
        tq::flushStartupMessages();
    }

    void TearDown() override { tq::unsubscribeLog(this); }

    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> result;
        result.swap(m_messages);
        return result;
    }

    // A message that is no progress: makes the log forget the last text.
    static void interrupt() { tq::logInfo("something else"); }

private:
    static void callback(void* context, LogType type, char const* text)
    {
        auto* self = static_cast<ProgressLog*>(context);
        if (type != LogType::Progress)
            return;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_messages.push_back(text);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

using Messages = std::vector<std::string>;

} // namespace

TEST(LogProgressInterval, FromTotal)
{
    struct Case {
        uint64_t total;
        uint64_t step;
    };
    Case const cases[] = {
        {0, 0},      {1, 1},         {50, 50},          {100, 100},  {101, 10}, {200, 20},
        {1009, 100}, {1010, 10},     {5000, 50},        {10099, 100}, {10100, 10}, {123456, 12},
        {1000000000000ull, 100}, {1010000000000ull, 10},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(tq::impl::LogProgress::intervalFor(c.total), c.step) << "total " << c.total;
        EXPECT_EQ(LogProgress("t", c.total, c.total, false).stepSize(), c.step) << "total " << c.total;
    }
}

TEST(LogProgressMessages, ReadingMessages)
{
    struct Case {
        char const* message;
        double value;
        char const* text;
        bool begin;
        bool end;
    };
    Case const cases[] = {
        {"0.25|Loading", 0.25, "Loading", false, false},
        {"0|Meshes", 0.0, "Meshes", true, false},
        {"1|", 1.0, "", false, true},
        {"0.5|a|b", 0.5, "a|b", false, false}, // only the first bar separates
        {"Loading", -1.0, "", false, false},   // no bar
        {"abc|x", -1.0, "x", false, false},    // no number
        {"|x", -1.0, "x", false, false},
        {"", -1.0, "", false, false},
        {"0.0|x", 0.0, "x", false, false}, // the begin test is on the text, not the value
        {"10|x", 10.0, "x", false, false},
    };
    for (Case const& c : cases) {
        String const m(c.message);
        EXPECT_DOUBLE_EQ(tq::logProgressValue(m), c.value) << c.message;
        EXPECT_EQ(tq::logProgressText(m), c.text) << c.message;
        EXPECT_EQ(tq::logIsProgressBegin(m), c.begin) << c.message;
        EXPECT_EQ(tq::logIsProgressEnd(m), c.end) << c.message;
    }
}

TEST_F(ProgressLog, FreeFunctionsWriteTheMessageForms)
{
    tq::logProgressBegin("Load %d");
    tq::logProgress(0.25, "Loading %d of %s", 3, "a%d");
    tq::logProgress(1.0 / 3.0, "third");
    tq::logProgress(0.5, nullptr);
    tq::logProgressEnd();
    EXPECT_EQ(take(), (Messages{"0|Load %d", "0.25|Loading 3 of a%d", "0.333333333333|third", "0.5|", "1|"}));
}

TEST_F(ProgressLog, ShortLoopReportsBeginAndEndOnly)
{
    {
        LogProgress progress("Meshes", 50, 0, true);
        EXPECT_EQ(progress.stepSize(), 50u);
        for (int i = 0; i < 50; ++i)
            progress.step(-1);
        // Item 0's value message repeats the begin text and the log drops it.
        EXPECT_EQ(take(), (Messages{"0|Meshes"}));
    } // the last handle ends the report
    EXPECT_EQ(take(), (Messages{"1|"}));
}

TEST_F(ProgressLog, ValueMessagesAtEveryInterval)
{
    LogProgress progress("Build", 200, 0, true);
    for (int i = 0; i < 200; ++i)
        progress.step(-1);
    progress.end();
    EXPECT_EQ(take(), (Messages{"0|Build", "0.1|Build", "0.2|Build", "0.3|Build", "0.4|Build", "0.5|Build",
                                "0.6|Build", "0.7|Build", "0.8|Build", "0.9|Build", "1|"}));
}

TEST_F(ProgressLog, FirstValueIsKeptWhenSomethingCameBetween)
{
    LogProgress progress("Build", 200, 0, true);
    interrupt();
    progress.step(-1);
    EXPECT_EQ(take(), (Messages{"0|Build", "0|Build"}));
}

TEST_F(ProgressLog, TotalNotAboveMinimumSendsNothing)
{
    {
        LogProgress progress("Quiet", 100, 100, true);
        for (int i = 0; i < 100; ++i)
            progress.step(-1);
        progress.end();
    }
    {
        LogProgress progress("Empty", 0, 0, true); // total 0 is never above a minimum
        progress.step(-1);
    }
    EXPECT_TRUE(take().empty());
}

TEST_F(ProgressLog, IndexedSteps)
{
    LogProgress progress("Scan", 200, 0, true);
    take();
    progress.step(19); // counter 19, no report, then 20
    progress.step(3);  // behind the counter: ignored, the counter stays at 20
    EXPECT_TRUE(take().empty());
    progress.step(-1); // item 20
    EXPECT_EQ(take(), (Messages{"0.1|Scan"}));
    progress.step(40); // jumps ahead, then counts it
    progress.step(39); // behind again
    progress.step(41); // not a multiple of the interval
    EXPECT_EQ(take(), (Messages{"0.2|Scan"}));
}

TEST_F(ProgressLog, StartAndEndActOnce)
{
    LogProgress progress("Once", 200, 0, false);
    EXPECT_TRUE(take().empty()); // not started
    progress.start();
    interrupt();
    progress.start();
    EXPECT_EQ(take(), (Messages{"0|Once"}));

    progress.end();
    interrupt();
    progress.end();
    EXPECT_EQ(take(), (Messages{"1|"}));
}

TEST_F(ProgressLog, WorksWithoutStart)
{
    {
        LogProgress progress("Loose", 200, 0, false);
        interrupt();
        for (int i = 0; i < 21; ++i)
            progress.step(-1);
    }
    EXPECT_EQ(take(), (Messages{"0|Loose", "0.1|Loose", "1|"}));
}

TEST_F(ProgressLog, NameIsNeverAFormat)
{
    LogProgress progress("Item %d of %s%n", 200, 0, true);
    for (int i = 0; i < 21; ++i)
        progress.step(-1);
    EXPECT_EQ(take(), (Messages{"0|Item %d of %s%n", "0.1|Item %d of %s%n"}));
}

TEST_F(ProgressLog, CopiesShareOneReporter)
{
    auto* copy = new LogProgress("Shared", 200, 0, true);
    {
        LogProgress original = *copy;
        for (int i = 0; i < 20; ++i)
            original.step(-1);
    } // one handle gone: the report goes on
    EXPECT_EQ(take(), (Messages{"0|Shared"}));
    copy->step(-1); // item 20 on the shared counter
    delete copy;
    EXPECT_EQ(take(), (Messages{"0.1|Shared", "1|"}));
}
