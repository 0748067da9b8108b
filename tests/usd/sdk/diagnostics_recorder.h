/*
 * Captures the diagnostics issued while the object lives, so that a test can assert on them. Each
 * Issue method puts a letter for the kind of diagnostic before its message and hands the string to
 * record, which appends it in order of arrival. Readers, clear and record lock the same mutex, and
 * entries returns a copy that later diagnostics don't change.
 */
#pragma once

// A delegate that keeps every diagnostic it receives, for the tests of the
// USD layer; it registers itself for its lifetime and quiets stderr.

#include "usd/sdk/tf/tf_diagnostic.h"

#include <mutex>
#include <string>
#include <vector>

namespace tq::usd::test {

class DiagnosticsRecorder : public TfDiagnosticMgr::Delegate {
public:
    DiagnosticsRecorder()
    {
        TfDiagnosticMgr::GetInstance().SetQuiet(true);
        TfDiagnosticMgr::GetInstance().AddDelegate(this);
    }
    ~DiagnosticsRecorder() override { TfDiagnosticMgr::GetInstance().RemoveDelegate(this); }

    void IssueError(TfError const& e) override { record("E:" + e.GetCommentary()); }
    void IssueFatalError(TfCallContext const&, std::string const& m) override { record("F:" + m); }
    void IssueStatus(TfStatus const& s) override { record("S:" + s.GetCommentary()); }
    void IssueWarning(TfWarning const& w) override { record("W:" + w.GetCommentary()); }

    std::vector<std::string> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::size_t errorCount() const
    {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        // rfind from position 0 is a starts-with test: with E:a, W:b and F:c stored the count is
        // 1, since fatal errors aren't counted here.
        for (auto const& e : entries_)
            n += e.rfind("E:", 0) == 0;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    void record(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

} // namespace tq::usd::test
