/*
 * Passes each posted diagnostic to the registered delegates and then to stderr, all on the
 * caller's thread. The three Post methods differ only in the diagnostic they build and the
 * delegate method they call; deliver does the work. One recursive mutex guards the delegate list
 * and the quiet flag and stays held through a whole delivery, so a slow delegate holds up posts
 * from other threads.
 */
#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>
#include <cstdio>

namespace tq::usd {

TfDiagnosticMgr::Delegate::~Delegate() = default;

TfDiagnosticMgr& TfDiagnosticMgr::GetInstance()
{
    // Never destroyed: readers on other threads may still post while statics
    // are torn down at exit.
    static auto* instance = new TfDiagnosticMgr;
    return *instance;
}

void TfDiagnosticMgr::AddDelegate(Delegate* delegate)
{
    // Keeps null out of the list, since deliver dereferences each pointer without a check.
    if (!delegate)
        return;
    std::lock_guard lock(mutex_);
    if (std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end())
        delegates_.push_back(delegate);
}

void TfDiagnosticMgr::RemoveDelegate(Delegate* delegate)
{
    // Waits for a delivery running on another thread; from inside a delivery on this thread the
    // recursive lock lets it through at once.
    std::lock_guard lock(mutex_);
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

void TfDiagnosticMgr::SetQuiet(bool quiet)
{
    std::lock_guard lock(mutex_);
    quiet_ = quiet;
}

bool TfDiagnosticMgr::IsQuiet() const
{
    std::lock_guard lock(mutex_);
    return quiet_;
}

template <class Diagnostic, class Issue>
void TfDiagnosticMgr::deliver(Diagnostic const& diagnostic, char const* severity, Issue issue)
{
    std::lock_guard lock(mutex_);
    // A snapshot: a delegate that adds or removes one while it is called must
    // not invalidate the walk.
    std::vector<Delegate*> const targets = delegates_;
    for (Delegate* delegate : targets) {
        // Looks in the live list again, because a delegate called earlier in this walk may have
        // removed this one, and its pointer may no longer be valid.
        if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end())
            issue(*delegate, diagnostic);
    }
    // Quiet silences stderr only; the delegates have been called by now either way.
    if (!quiet_)
        std::fprintf(stderr, "USD %s: %s\n", severity, diagnostic.GetCommentary().c_str());
}

void TfDiagnosticMgr::PostError(std::string commentary, TfCallContext context)
{
    deliver(TfError(context, std::move(commentary)), "error",
            [](Delegate& d, TfError const& e) { d.IssueError(e); });
}

void TfDiagnosticMgr::PostWarning(std::string commentary, TfCallContext context)
{
    deliver(TfWarning(context, std::move(commentary)), "warning",
            [](Delegate& d, TfWarning const& w) { d.IssueWarning(w); });
}

void TfDiagnosticMgr::PostStatus(std::string commentary, TfCallContext context)
{
    deliver(TfStatus(context, std::move(commentary)), "status",
            [](Delegate& d, TfStatus const& s) { d.IssueStatus(s); });
}

} // namespace tq::usd
