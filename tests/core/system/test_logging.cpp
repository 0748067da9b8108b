// Every test runs in its own process (tests are discovered one by one), so
// each starts with a log that has not been flushed and has no subscriber.

#include "core/system/tq_logging.h"
#include "core/system/tq_log_errors.h"
#include "core/system/tq_logging_wait.h"
#include "core/text/tq_string.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using tq::LogType;
using tq::String;

namespace {

// The console is standard error; captured, it is no terminal, so its tags
// come plain. Their colours are tested on a terminal of their own below.
std::string const kInfo = "[INFO]";
std::string const kWarn = "[WARN]";
std::string const kError = "[ERROR]";

struct Message {
    LogType type;
    std::string text;
    bool operator==(Message const& o) const { return type == o.type && text == o.text; }
};

void PrintTo(Message const& m, std::ostream* os) { *os << int(m.type) << ":" << m.text; }

// A thread-safe collecting subscriber.
struct Sink {
    std::mutex mutex;
    std::vector<Message> messages;

    static void callback(void* context, LogType type, char const* text)
    {
        auto* self = static_cast<Sink*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->messages.push_back({type, text});
    }

    std::vector<Message> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Message> result;
        result.swap(messages);
        return result;
    }

    std::vector<std::string> texts()
    {
        std::vector<std::string> result;
        for (Message const& m : take())
            result.push_back(m.text);
        return result;
    }
};

template <class F>
std::string consoleOf(F&& f)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::fflush(stdout);
    std::fflush(stderr);
    std::string const err = testing::internal::GetCapturedStderr();
    // The log writes nothing to standard output: that is the program's own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return err;
}

template <class F>
std::string stdoutOf(F&& f)
{
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// What f writes to standard error while standard error is a terminal, with
// NO_COLOR as given (null: unset).
template <class F>
std::string terminalOf(char const* noColor, F&& f)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return std::string();
    }
    // The terminal must not turn "\n" into "\r\n".
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    char const* const before = std::getenv("NO_COLOR");
    std::string const saved = before ? before : "";
    if (noColor)
        ::setenv("NO_COLOR", noColor, 1);
    else
        ::unsetenv("NO_COLOR");
    std::fflush(stderr);
    int const err = ::dup(STDERR_FILENO);
    ::dup2(slave, STDERR_FILENO);
    f();
    std::fflush(stderr);
    ::dup2(err, STDERR_FILENO);
    ::close(err);
    if (before)
        ::setenv("NO_COLOR", saved.c_str(), 1);
    else
        ::unsetenv("NO_COLOR");
    // A raw terminal passes each write on as it is made: all of it is
    // waiting at the master side now.
    std::string text;
    char buffer[1024];
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    for (;;) {
        ssize_t const n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(slave);
    ::close(master);
    return text;
}

TEST(Logging, ConsoleLines)
{
    struct Case {
        LogType type;
        char const* text;
        std::string printed;
    };
    std::vector<Case> const cases = {
        {LogType::Info, "ready", kInfo + " ready\n"},
        {LogType::Warning, "low", kWarn + " low\n"},
        {LogType::Error, "disk full", kError + " disk full\n"},
        {LogType::Custom, "[INFO] ready", kInfo + "  ready\n"}, // the tag's blank plus the text's own
        {LogType::Custom, "[WARN] low", kWarn + "  low\n"},
        {LogType::Custom, "[ERROR]x", kError + " x\n"},
        {LogType::Custom, "[NOTE] x", "[NOTE] x\n"},
        {LogType::Custom, "plain", "plain\n"},
        {LogType::Custom, "x [INFO] y", "x [INFO] y\n"}, // its head is "x [INFO]"
        {LogType::Custom, "[INFO", "[INFO\n"},
        {LogType::Progress, "0|Meshes", ""},
        {static_cast<LogType>(9), "future kind", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(consoleOf([&] { tq::logMessage(c.type, String(c.text)); }), c.printed) << c.text;

    EXPECT_EQ(consoleOf([] { tq::logError("code %d: %s", 5, "bad"); }), kError + " code 5: bad\n");
}

TEST(Logging, RepeatFilterSpansTypesAndThreads)
{
    std::string const out = consoleOf([] {
        tq::logInfo("same");
        tq::logWarning("same");                         // another type, same text: dropped
        std::thread([] { tq::logError("same"); }).join(); // another thread: dropped
        tq::logInfo("other");
        tq::logInfo("same"); // something else came between: passes
    });
    EXPECT_EQ(out, kInfo + " same\n" + kInfo + " other\n" + kInfo + " same\n");
}

TEST(Logging, NewLineAndEmptyMessages)
{
    Sink sink;
    tq::subscribeLog(&sink, &Sink::callback);
    std::string const out = consoleOf([] {
        tq::logInfo("a");
        tq::logNewLine(); // prints nothing, only resets the filter
        tq::logInfo("a");
        tq::logMessage(LogType::Warning, String());
        tq::logInfo("%s", "");
    });
    EXPECT_EQ(out, kInfo + " a\n" + kInfo + " a\n");
    tq::flushStartupMessages();
    // Only the two accepted messages were stored for the replay.
    EXPECT_EQ(sink.take(), (std::vector<Message>{{LogType::Info, "a"}, {LogType::Info, "a"}}));
}

TEST(Logging, StartupListIsReplayedOnceAtFlush)
{
    Sink sink;
    tq::subscribeLog(&sink, &Sink::callback);
    // Before the flush a subscriber is not called: messages are printed and kept.
    std::string const out = consoleOf([] {
        tq::logWarning("early warning");
        tq::logMessage(LogType::Progress, String("0|Task"));
        tq::logCustom("custom %d", 1);
    });
    EXPECT_EQ(out, kWarn + " early warning\ncustom 1\n");
    EXPECT_TRUE(sink.take().empty());

    EXPECT_EQ(consoleOf([] { tq::flushStartupMessages(); }), "");
    EXPECT_EQ(sink.take(), (std::vector<Message>{{LogType::Warning, "early warning"},
                                                  {LogType::Progress, "0|Task"},
                                                  {LogType::Custom, "custom 1"}}));
    tq::flushStartupMessages(); // a second flush does nothing
    EXPECT_TRUE(sink.take().empty());

    // Afterwards messages go only to the subscribers.
    EXPECT_EQ(consoleOf([] { tq::logInfo("later"); }), "");
    EXPECT_EQ(sink.take(), (std::vector<Message>{{LogType::Info, "later"}}));
}

TEST(Logging, FlushWithoutSubscribersDiscards)
{
    (void)consoleOf([] { tq::logInfo("lost"); });
    tq::flushStartupMessages();
    Sink sink;
    tq::subscribeLog(&sink, &Sink::callback);
    tq::flushStartupMessages();
    EXPECT_TRUE(sink.take().empty());
    tq::unsubscribeLog(&sink);

    // After the flush and with nobody subscribed, messages are printed again.
    EXPECT_EQ(consoleOf([] { tq::logInfo("shown"); }), kInfo + " shown\n");
    tq::subscribeLog(&sink, &Sink::callback);
    EXPECT_EQ(consoleOf([] { tq::logInfo("delivered"); }), "");
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"delivered"});
}

TEST(Logging, SubscriptionTable)
{
    tq::flushStartupMessages();
    Sink first, second;
    static Sink* replaced = nullptr;
    replaced = &second;
    auto redirect = [](void*, LogType type, char const* text) { Sink::callback(replaced, type, text); };

    tq::subscribeLog(&first, &Sink::callback);
    tq::subscribeLog(&first, redirect); // the same context again: the later callback wins
    tq::logInfo("one");
    EXPECT_TRUE(first.take().empty());
    EXPECT_EQ(second.texts(), std::vector<std::string>{"one"});

    tq::unsubscribeLog(&second); // not subscribed: nothing happens
    tq::unsubscribeLog(&first);
    EXPECT_EQ(consoleOf([] { tq::logInfo("two"); }), kInfo + " two\n");
    EXPECT_TRUE(second.take().empty());
}

TEST(Logging, BannerAndSeparator)
{
    Sink sink;
    tq::subscribeLog(&sink, &Sink::callback);
    tq::flushStartupMessages();

    tq::logBanner("abc");
    tq::logBanner("%s", "");
    tq::logBanner("%s", std::string(76, 'x').c_str());
    tq::logBanner("%s", std::string(77, 'y').c_str());
    tq::logSeparator();

    std::vector<Message> const got = sink.take();
    ASSERT_EQ(got.size(), 5u);
    for (Message const& m : got)
        EXPECT_EQ(m.type, LogType::Custom);
    EXPECT_EQ(got[0].text, std::string(37, '=') + " abc " + std::string(37, '='));
    EXPECT_EQ(got[0].text.size(), 79u);
    EXPECT_EQ(got[1].text, std::string(39, '=') + "  " + std::string(39, '='));
    EXPECT_EQ(got[2].text, "= " + std::string(76, 'x') + " =");
    EXPECT_EQ(got[3].text, "==== " + std::string(77, 'y') + " ====");
    EXPECT_EQ(got[4].text, std::string(80, '='));
}

TEST(Logging, SeparatorPrintsUncoloured)
{
    EXPECT_EQ(consoleOf([] { tq::logSeparator(); }), std::string(80, '=') + "\n");
}

TEST(Logging, TimeStampedForms)
{
    Sink sink;
    tq::subscribeLog(&sink, &Sink::callback);
    tq::flushStartupMessages();
    tq::logWarningTs("took %d ms", 12);
    tq::logCustomTs("custom");
    std::vector<Message> const got = sink.take();
    ASSERT_EQ(got.size(), 2u);
    std::regex const stamp(R"(\[\d\d-\d\d-\d{4} (0\d|1[0-2]):\d\d:\d\d\] )");
    EXPECT_EQ(got[0].type, LogType::Warning);
    EXPECT_TRUE(std::regex_match(got[0].text, std::regex(R"(\[\d\d-\d\d-\d{4} (0\d|1[0-2]):\d\d:\d\d\] took 12 ms)")))
        << got[0].text;
    EXPECT_TRUE(std::regex_match(got[1].text, std::regex(R"(\[\d\d-\d\d-\d{4} (0\d|1[0-2]):\d\d:\d\d\] custom)")))
        << got[1].text;

    // A custom time-stamped message is printed uncoloured: its head is the stamp.
    tq::unsubscribeLog(&sink);
    std::string const out = consoleOf([] { tq::logCustomTs("plain"); });
    EXPECT_EQ(out.find('\033'), std::string::npos);
    EXPECT_NE(out.find("] plain\n"), std::string::npos);
}

// ---- Callbacks that re-enter the log ------------------------------------------------

struct Reentrant {
    std::vector<Message> seen;
    int nestedLogs = 0;
    void* unsubscribeWhenCalled = nullptr;
    bool unsubscribeSelf = false;

    static void callback(void* context, LogType type, char const* text)
    {
        auto* self = static_cast<Reentrant*>(context);
        self->seen.push_back({type, text});
        if (self->nestedLogs > 0) {
            --self->nestedLogs;
            tq::logInfo("nested from %s", text);
        }
        if (self->unsubscribeWhenCalled) {
            tq::unsubscribeLog(self->unsubscribeWhenCalled);
            self->unsubscribeWhenCalled = nullptr;
        }
        if (self->unsubscribeSelf)
            tq::unsubscribeLog(self);
    }
};

TEST(Logging, CallbackThatLogsDuringTheReplay)
{
    Reentrant r;
    r.nestedLogs = 1;
    tq::subscribeLog(&r, &Reentrant::callback);
    (void)consoleOf([] {
        tq::logInfo("one");
        tq::logInfo("two");
        tq::logInfo("three");
    });
    tq::flushStartupMessages();
    // The replay is intact, and the nested message reaches the subscriber too.
    EXPECT_EQ(r.seen, (std::vector<Message>{{LogType::Info, "one"},
                                            {LogType::Info, "nested from one"},
                                            {LogType::Info, "two"},
                                            {LogType::Info, "three"}}));
}

TEST(Logging, CallbackThatUnsubscribesDuringTheReplay)
{
    Reentrant remover;
    Sink victim;
    remover.unsubscribeWhenCalled = &victim;
    tq::subscribeLog(&remover, &Reentrant::callback);
    tq::subscribeLog(&victim, &Sink::callback);
    (void)consoleOf([] {
        tq::logInfo("one");
        tq::logInfo("two");
    });
    tq::flushStartupMessages();
    EXPECT_EQ(remover.seen.size(), 2u);
    // Whether the victim saw the first entry depends on map order; it never
    // sees the second.
    std::vector<std::string> const got = victim.texts();
    EXPECT_LE(got.size(), 1u);
    for (std::string const& t : got)
        EXPECT_EQ(t, "one");
}

TEST(Logging, CallbackThatLogsOrUnsubscribesAfterTheFlush)
{
    tq::flushStartupMessages();
    Reentrant r;
    r.nestedLogs = 1;
    r.unsubscribeSelf = true;
    tq::subscribeLog(&r, &Reentrant::callback);
    // The nested message is dispatched while the outer delivery is under way;
    // then the callback unsubscribes itself. Nothing may deadlock.
    tq::logInfo("outer");
    ASSERT_GE(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].text, "outer");
    std::size_t const count = r.seen.size();
    EXPECT_EQ(consoleOf([] { tq::logInfo("after"); }), kInfo + " after\n");
    EXPECT_EQ(r.seen.size(), count);
}

// ---- Threads -------------------------------------------------------------------------

TEST(Logging, UnsubscribeWaitsForADeliveryOnAnotherThread)
{
    tq::flushStartupMessages();
    tq::logNewLine(); // a repeated run's message is not filtered as a repeat
    // The callback stays inside until the test releases it, so the thread
    // that unsubscribes cannot be through before the release.
    struct Held {
        std::atomic<bool> announced{false};
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<bool> finished{false};
        static void callback(void* context, LogType, char const*)
        {
            auto* self = static_cast<Held*>(context);
            if (!self->announced.exchange(true))
                self->entered.set_value();
            self->release.wait();
            self->finished = true;
        }
    } held;
    std::promise<void> release;
    held.release = release.get_future().share();
    std::future<void> entered = held.entered.get_future();
    tq::subscribeLog(&held, &Held::callback);
    std::thread logger([] { tq::logInfo("held delivery"); });

    constexpr std::chrono::seconds kLimit{60};
    bool const inside = entered.wait_for(kLimit) == std::future_status::ready;
    std::promise<bool> over; // whether the callback had finished when unsubscribeLog returned
    std::future<bool> returned = over.get_future();
    std::thread unsubscriber;
    if (inside) {
        unsubscriber = std::thread([&held, &over] {
            tq::unsubscribeLog(&held);
            over.set_value(held.finished);
        });
    }
    bool const waiting = inside && tq::awaitUnsubscribeWaiting(&held, kLimit);
    bool const returnedEarly = returned.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    release.set_value();
    logger.join();
    if (unsubscriber.joinable())
        unsubscriber.join();

    ASSERT_TRUE(inside) << "the delivery never reached the callback";
    EXPECT_TRUE(waiting) << "unsubscribeLog did not wait for the delivery under way";
    EXPECT_FALSE(returnedEarly);
    // The host may release the context now: the call must be over.
    EXPECT_TRUE(returned.get());
}

TEST(Logging, ConcurrentLoggingAndSubscriptionChanges)
{
    tq::flushStartupMessages();
    Sink steady;
    tq::subscribeLog(&steady, &Sink::callback);

    constexpr int kThreads = 6;
    constexpr int kMessages = 300;
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        Sink transient;
        while (!stop) {
            tq::subscribeLog(&transient, &Sink::callback);
            tq::unsubscribeLog(&transient);
        }
    });
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                tq::logInfo("thread %d message %d", t, i);
        });
    }
    for (std::thread& t : loggers)
        t.join();
    stop = true;
    churn.join();
    // Every message is distinct, so the filter passes each one.
    EXPECT_EQ(steady.take().size(), std::size_t(kThreads * kMessages));
}

TEST(Logging, LogFileIsOnlyRecorded)
{
    tq_test::TempDir const tmp("log");
    std::string const path = tmp.file("quelt_log_never_written.txt");
    tq::openLogFile(String(path.c_str()));
    (void)consoleOf([] { tq::logInfo("to the console only"); });
    tq::closeLogFile();
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(Logging, ConsoleColours)
{
    std::string const out = stdoutOf([] {
        tq::setConsoleColor(tq::ConsoleColor::Red);
        tq::setConsoleColor(tq::ConsoleColor::Cyan);
        tq::setConsoleColor(static_cast<tq::ConsoleColor>(4));
        tq::resetConsoleColor();
    });
    EXPECT_EQ(out, "\033[91m\033[96m\033[0m");
}

// Tags are coloured only where a person reads them: on a terminal, unless
// NO_COLOR says otherwise (an empty NO_COLOR does not count).
TEST(Logging, TagsAreColouredOnlyOnATerminalWithoutNoColor)
{
    struct Case {
        bool terminal;
        char const* noColor;
        bool coloured;
    };
    Case const cases[] = {
        {true, nullptr, true}, {true, "", true}, {true, "1", false}, {false, nullptr, false}, {false, "1", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::consoleColoursWanted(c.terminal, c.noColor), c.coloured)
            << c.terminal << " " << (c.noColor ? c.noColor : "(unset)");

    auto lines = [] {
        tq::logWarning("low");
        tq::logCustom("[ERROR] custom");
        tq::logInfo("ready");
    };
    EXPECT_EQ(terminalOf(nullptr, lines),
              "\033[93m[WARN]\033[0m low\n\033[91m[ERROR]\033[0m  custom\n\033[96m[INFO]\033[0m ready\n");
    tq::logNewLine();
    EXPECT_EQ(terminalOf("1", lines), "[WARN] low\n[ERROR]  custom\n[INFO] ready\n");
}

// An operation learns every error its thread logged while it ran, the ones
// the repeat filter keeps off the console too, and none of another thread's.
TEST(Logging, ErrorCollectorKeepsItsThreadsErrors)
{
    Sink sink;
    tq::subscribeLog(&sink, &Sink::callback);
    tq::flushStartupMessages();
    tq::logError("before");
    tq::LogErrorCollector outer;
    EXPECT_TRUE(outer.first().isEmpty());
    tq::logError("before"); // a repeat: not delivered, still kept
    tq::logWarning("only a warning");
    {
        tq::LogErrorCollector inner;
        std::thread([] { tq::logError("elsewhere"); }).join();
        tq::logError("inner %d", 1);
        ASSERT_EQ(inner.errors().size(), 1u);
        EXPECT_STREQ(inner.first().buf(), "inner 1");
    }
    tq::logError("after");
    std::vector<std::string> kept;
    for (String const& e : outer.errors())
        kept.push_back(e.buf());
    EXPECT_EQ(kept, (std::vector<std::string>{"before", "inner 1", "after"}));
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"before", "only a warning", "elsewhere", "inner 1", "after"}));
    tq::unsubscribeLog(&sink);
}

} // namespace
