// The import's collector of the USD layer's diagnostics.

#include "usd/diagnostics_delegate.h"

namespace tq::quelt_sdk {

DiagnosticsDelegate::~DiagnosticsDelegate() = default;

void DiagnosticsDelegate::append(StringVector& list, std::string const& text)
{
    // The text ends at its first NUL, as a C string would.
    String const entry(text.c_str());
    std::lock_guard<std::mutex> const lock(mutex_);
    list.push_back(entry);
}

void DiagnosticsDelegate::IssueError(usd::TfError const& error)
{
    append(errors, error.GetCommentary());
}

void DiagnosticsDelegate::IssueFatalError(usd::TfCallContext const&, std::string const& message)
{
    append(errors, message);
}

void DiagnosticsDelegate::IssueStatus(usd::TfStatus const& status)
{
    append(statuses, status.GetCommentary());
}

void DiagnosticsDelegate::IssueWarning(usd::TfWarning const& warning)
{
    append(warnings, warning.GetCommentary());
}

} // namespace tq::quelt_sdk
