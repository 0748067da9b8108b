#pragma once

// Counts the diagnostics the USD layer posts while a harness runs one input.

#include "usd/sdk/tf_diagnostic.h"

#include <cstddef>
#include <string>

namespace quelt_fuzz {

struct UsdDiagnosticCount : tq::usd::TfDiagnosticMgr::Delegate {
    std::size_t errors = 0, others = 0;
    void IssueError(tq::usd::TfError const&) override { ++errors; }
    void IssueFatalError(tq::usd::TfCallContext const&, std::string const&) override { ++errors; }
    void IssueStatus(tq::usd::TfStatus const&) override { ++others; }
    void IssueWarning(tq::usd::TfWarning const&) override { ++others; }
};

} // namespace quelt_fuzz
