#pragma once

// What the USD harnesses share: the diagnostics counted while an input runs,
// and a layer walked as a reader of it would walk it, checking on the way
// that every spec's parent is there and every listed field holds a value.

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <cstddef>
#include <string>

namespace quelt_fuzz {

// Registered (and the manager quieted) while it lives.
class UsdDiagnosticCount : public tq::usd::TfDiagnosticMgr::Delegate {
public:
    UsdDiagnosticCount();
    ~UsdDiagnosticCount() override;
    UsdDiagnosticCount(UsdDiagnosticCount const&) = delete;
    UsdDiagnosticCount& operator=(UsdDiagnosticCount const&) = delete;

    void IssueError(tq::usd::TfError const&) override { ++errors; }
    void IssueFatalError(tq::usd::TfCallContext const&, std::string const&) override { ++errors; }
    void IssueStatus(tq::usd::TfStatus const&) override { ++others; }
    void IssueWarning(tq::usd::TfWarning const&) override { ++others; }

    std::size_t errors = 0, others = 0;
};

// Every spec and field of the layer; the number of fields seen. A broken
// invariant aborts, naming harness.
std::size_t walkUsdLayer(char const* harness, tq::usd::SdfLayer const& layer);

} // namespace quelt_fuzz
