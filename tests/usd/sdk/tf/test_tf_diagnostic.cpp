/*
 * Checks how the diagnostics manager hands posted errors, warnings and statuses to its delegates.
 * The manager is one shared instance, so a delegate must be registered before the posts it should
 * see and removed before it is destroyed. The tests cover delivery order, the source position
 * carried by an error, and exact counts when many threads post at once.
 */
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tq::usd {
namespace {

TEST(TfDiagnosticMgr, EveryDelegateReceivesInPostingOrderUntilRemoved)
{
    auto& mgr = TfDiagnosticMgr::GetInstance();
    // Both recorders receive posts without an AddDelegate call here, since each registers itself
    // for its lifetime.
    test::DiagnosticsRecorder first, second;
    TfPostError("e1");
    TfPostWarning("w1");
    TfPostStatus("s1");
    // If this counted as a second registration, e2 would appear twice in first.
    mgr.AddDelegate(&first); // a second registration is one
    TfPostError("e2");
    std::vector<std::string> const expected = {"E:e1", "W:w1", "S:s1", "E:e2"};
    EXPECT_EQ(first.entries(), expected);
    EXPECT_EQ(second.entries(), expected);

    mgr.RemoveDelegate(&second);
    TfPostWarning("w2");
    // The list must not have grown: w2 was posted after the removal.
    EXPECT_EQ(second.entries(), expected);
    EXPECT_EQ(first.entries().back(), "W:w2");
    mgr.RemoveDelegate(&second); // not registered: nothing happens
    mgr.AddDelegate(&second);    // so the recorder's own removal has one to remove
}

TEST(TfDiagnosticMgr, DiagnosticsCarryTheirPostingPlace)
{
    // Keeps the position and text of the last error; the other three overrides are empty because
    // only an error is posted.
    struct Context : TfDiagnosticMgr::Delegate {
        TfCallContext seen;
        std::string text;
        void IssueError(TfError const& e) override
        {
            seen = e.GetContext();
            text = e.GetCommentary();
        }
        void IssueFatalError(TfCallContext const&, std::string const&) override {}
        void IssueStatus(TfStatus const&) override {}
        void IssueWarning(TfWarning const&) override {}
    } delegate;
    auto& mgr = TfDiagnosticMgr::GetInstance();
    mgr.SetQuiet(true);
    mgr.AddDelegate(&delegate);
    // The error has to be posted on the line directly below. Anything inserted between the two
    // shifts the number, and the comparison fails.
    int const line = __LINE__ + 1;
    TfPostError("where");
    mgr.RemoveDelegate(&delegate);
    EXPECT_EQ(delegate.text, "where");
    EXPECT_EQ(delegate.seen.GetLine(), static_cast<std::size_t>(line));
    EXPECT_NE(std::string(delegate.seen.GetFile()).find("test_tf_diagnostic.cpp"), std::string::npos);
}

TEST(TfDiagnosticMgr, ThreadsPostingAtOnceAreCountedExactly)
{
    constexpr int kThreads = 16;
    constexpr int kPosts = 10000;
    struct Counter : TfDiagnosticMgr::Delegate {
        // Deliveries never overlap, so plain counters suffice.
        long errors = 0, warnings = 0, statuses = 0;
        void IssueError(TfError const&) override { ++errors; }
        void IssueFatalError(TfCallContext const&, std::string const&) override {}
        void IssueStatus(TfStatus const&) override { ++statuses; }
        void IssueWarning(TfWarning const&) override { ++warnings; }
    } counter;
    auto& mgr = TfDiagnosticMgr::GetInstance();
    mgr.SetQuiet(true);
    mgr.AddDelegate(&counter);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPosts; ++i) {
                // Even i posts an error in each thread. Odd i posts a warning from threads with
                // even t and a status from the others.
                if (i % 2 == 0)
                    TfPostError("e");
                else if (t % 2 == 0)
                    TfPostWarning("w");
                else
                    TfPostStatus("s");
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Runs after the joins, so no thread is still posting, and before counter goes out of scope.
    mgr.RemoveDelegate(&counter);
    // 16 threads post 5000 errors each, 80000 in all. Eight threads post 5000 warnings each and
    // the other eight 5000 statuses each, 40000 of either kind.
    EXPECT_EQ(counter.errors, kThreads * kPosts / 2);
    EXPECT_EQ(counter.warnings, kThreads / 2 * kPosts / 2);
    EXPECT_EQ(counter.statuses, kThreads / 2 * kPosts / 2);
}

} // namespace
} // namespace tq::usd
