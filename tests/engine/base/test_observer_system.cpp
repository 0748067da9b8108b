#include "engine/base/observer_system.h"
#include "engine/base/quelt_observer.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using tq::String;
using tq::quelt::ObserverSystem;
using tq::quelt::QueltObserver;
using tq_test::Gate;
using tq_test::runWithWatchdog;

namespace {

// Who was told what, in order, across observers and threads.
class CallLog {
public:
    void add(std::string entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Records onError and onStop; `react` runs inside onError.
class Recorder : public QueltObserver {
public:
    Recorder(std::string name, CallLog& log) : m_name(std::move(name)), m_log(log) {}

    void onError(String pass, String message) override
    {
        m_log.add(m_name + " error " + pass.buf() + ": " + message.buf());
        if (react)
            react();
    }
    void onStop(String pass) override { m_log.add(m_name + " stop " + pass.buf()); }
    void onStart(String) override {}
    void onStatus(String, String) override {}
    void onProgress(String, tq::quelt_sdk::Progress) override {}
    void onImage(String, tq::quelt_sdk::Image) override {}
    void onPause(String) override {}
    void onAbort(String) override {}
    void onEnd(String) override {}
    void doEvents() override {}

    std::function<void()> react;

private:
    std::string m_name;
    CallLog& m_log;
};

using Entries = std::vector<std::string>;

} // namespace

TEST(ObserverSystem, SubscriptionRules)
{
    CallLog log;
    Recorder a("a", log), b("b", log), c("c", log);
    ObserverSystem list;
    list.subscribe(&a);
    list.subscribe(&b);
    list.subscribe(&a); // already there
    list.subscribe(nullptr);
    list.subscribe(&c);
    EXPECT_EQ(list.count(), 3u);
    list.notifyError(String("beauty"), String("bad"));
    EXPECT_EQ(log.entries(), (Entries{"a error beauty: bad", "b error beauty: bad", "c error beauty: bad"}));

    list.unsubscribe(&b);
    list.unsubscribe(&b); // no longer there
    list.unsubscribe(nullptr);
    list.notifyObservers([](QueltObserver* o) { o->onStop(String("p")); });
    EXPECT_EQ(log.entries().back(), "c stop p");
    EXPECT_EQ(log.entries().size(), 5u); // a and c, in their order

    EXPECT_EQ(list.capacity(), 4u); // 2, doubled for the third
    list.unsubscribeAll();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.capacity(), 0u);
    list.notifyError(String("beauty"), String("nobody hears this"));
    EXPECT_EQ(log.entries().size(), 5u);
    list.subscribe(&c);
    EXPECT_EQ(list.capacity(), 2u);
}

TEST(ObserverSystem, EmptyCallIsTheCallersFault)
{
    CallLog log;
    Recorder a("a", log);
    ObserverSystem list;
    list.notifyObservers({}); // nobody to call
    list.subscribe(&a);
    EXPECT_THROW(list.notifyObservers({}), std::bad_function_call);
    // The failed call left nothing marked as under way.
    runWithWatchdog("unsubscribe after a failed call", [&] { list.unsubscribe(&a); });
    EXPECT_EQ(list.count(), 0u);
}

// What observers do from inside a notification: raise another one (a host
// that stops the render from onError), unsubscribe themselves or others.
TEST(ObserverSystem, ReentryFromInsideANotification)
{
    runWithWatchdog("reentrant observers", [] {
        CallLog log;
        Recorder a("a", log), b("b", log), c("c", log);
        ObserverSystem list;
        for (Recorder* o : {&a, &b, &c})
            list.subscribe(o);

        a.react = [&] { list.notifyObservers([](QueltObserver* o) { o->onStop(String("p")); }); };
        list.notifyError(String("p"), String("e"));
        EXPECT_EQ(log.entries(), (Entries{"a error p: e", "a stop p", "b stop p", "c stop p", "b error p: e",
                                          "c error p: e"}));

        a.react = [&] {
            list.unsubscribe(&a);
            list.unsubscribe(&b); // not called any more, though the pass had it
        };
        list.notifyError(String("p"), String("f"));
        list.notifyError(String("p"), String("g"));
        Entries const all = log.entries();
        Entries const tail(all.begin() + 6, all.end());
        EXPECT_EQ(tail, (Entries{"a error p: f", "c error p: f", "c error p: g"}));
    });
}

TEST(ObserverSystem, UnsubscribeFromAnotherThreadWaitsForTheCall)
{
    runWithWatchdog("unsubscribe during a call", [] {
        CallLog log;
        Recorder a("a", log);
        ObserverSystem list;
        list.subscribe(&a);
        Gate inside, release;
        std::atomic<bool> callEnded{false}, unsubscribed{false};
        a.react = [&] {
            inside.open();
            EXPECT_TRUE(release.wait());
            callEnded = true;
        };
        std::thread notifier([&] { list.notifyError(String("p"), String("e")); });
        EXPECT_TRUE(inside.wait());
        std::thread host([&] {
            list.unsubscribe(&a);
            EXPECT_TRUE(callEnded); // the observer may be destroyed now
            unsubscribed = true;
        });
        // The unsubscribe is waiting for the call, which cannot end before
        // the release below.
        EXPECT_TRUE(list.waitForHeldUnsubscribe(tq_test::kEventLimit));
        EXPECT_FALSE(unsubscribed);
        release.open();
        host.join();
        notifier.join();
        EXPECT_TRUE(unsubscribed);
    });
}

// An observer unsubscribed by another thread while a pass is under way is not
// called by that pass.
TEST(ObserverSystem, UnsubscribedDuringAPassIsSkipped)
{
    runWithWatchdog("unsubscribe of a later observer", [] {
        CallLog log;
        Recorder a("a", log), b("b", log);
        ObserverSystem list;
        list.subscribe(&a);
        list.subscribe(&b);
        a.react = [&] { std::thread([&] { list.unsubscribe(&b); }).join(); };
        list.notifyError(String("p"), String("e"));
        EXPECT_EQ(log.entries(), (Entries{"a error p: e"}));
    });
}

TEST(ObserverSystem, NotificationsFromSeveralThreadsAreSerialised)
{
    runWithWatchdog("concurrent notifications", [] {
        CallLog log;
        Recorder a("a", log);
        ObserverSystem list;
        list.subscribe(&a);
        std::atomic<int> active{0}, most{0};
        // The first call holds the list until every thread has come to
        // notify, so the others press on it while a call is under way
        // rather than one after another.
        tq_test::EventCount arrived;
        std::atomic<bool> first{true};
        a.react = [&] {
            int const now = ++active;
            most = std::max(most.load(), now);
            if (first.exchange(false)) {
                EXPECT_TRUE(arrived.waitFor(4));
            }
            std::this_thread::yield();
            --active;
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                arrived.raise();
                for (int i = 0; i < 20; ++i)
                    list.notifyError(String("p"), String("e"));
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(most.load(), 1);
        EXPECT_EQ(log.entries().size(), 80u);
    });
}
