#pragma once

// Collects the diagnostics the USD layer issues while an import runs, so the
// import can put those of the stage's opening into the log, numbered, and
// drop the rest. The import adds it to the layer's diagnostic manager before
// it opens the stage and removes it on every way out; destroying it does not
// remove it.

#include "core/text/tq_stringvector.h"
#include "usd/usd_api.h"

#include <mutex>
#include <string>

namespace tq::quelt_sdk {

class DiagnosticsDelegate : public usd::TfDiagnosticMgr::Delegate {
public:
    DiagnosticsDelegate() = default;
    ~DiagnosticsDelegate() override;
    DiagnosticsDelegate(DiagnosticsDelegate const&) = delete;
    DiagnosticsDelegate& operator=(DiagnosticsDelegate const&) = delete;

    // Each keeps the diagnostic's text alone (no place, code or severity);
    // none logs, prints or stops the process, a fatal error included.
    void IssueError(usd::TfError const& error) override;
    void IssueFatalError(usd::TfCallContext const& context, std::string const& message) override;
    void IssueStatus(usd::TfStatus const& status) override;
    void IssueWarning(usd::TfWarning const& warning) override;

    // Errors and fatal errors, warnings and status messages, each in the
    // order of arrival.
    StringVector errors;
    StringVector warnings;
    StringVector statuses;

private:
    void append(StringVector& list, std::string const& text);

    // The manager delivers one diagnostic at a time, but a layer that posts
    // from worker threads must not be able to tear a list.
    std::mutex mutex_;
};

} // namespace tq::quelt_sdk
