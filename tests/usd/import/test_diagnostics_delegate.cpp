// The import's collector of the USD layer's diagnostics: each kind to its
// list, in order, texts alone, nothing printed or stopped.

#include "usd/diagnostics_delegate.h"

#include "importer_usd_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tq::quelt_sdk::DiagnosticsDelegate;
using tq::usd::TfDiagnosticMgr;
using usd_import_test::texts;

TEST(DiagnosticsDelegate, CollectsEachKindInOrderWhileRegistered)
{
    auto& mgr = TfDiagnosticMgr::GetInstance();
    bool const wasQuiet = mgr.IsQuiet();
    mgr.SetQuiet(true);
    DiagnosticsDelegate delegate;
    tq::usd::TfPostWarning("before");
    mgr.AddDelegate(&delegate);
    tq::usd::TfPostWarning("w1");
    tq::usd::TfPostError("e1");
    tq::usd::TfPostStatus("s1");
    tq::usd::TfPostWarning("");
    tq::usd::TfPostError(std::string("cut\0off", 7));
    mgr.RemoveDelegate(&delegate);
    tq::usd::TfPostError("after");
    mgr.SetQuiet(wasQuiet);

    // An empty text is kept as an empty entry; a text ends at its first NUL.
    EXPECT_EQ(texts(delegate.warnings), (std::vector<std::string>{"w1", ""}));
    EXPECT_EQ(texts(delegate.errors), (std::vector<std::string>{"e1", "cut"}));
    EXPECT_EQ(texts(delegate.statuses), (std::vector<std::string>{"s1"}));
}

TEST(DiagnosticsDelegate, AFatalErrorIsFiledUnderErrorsAndReturns)
{
    DiagnosticsDelegate delegate;
    delegate.IssueError(tq::usd::TfError(tq::usd::TfCallContext::Here(), "plain"));
    delegate.IssueFatalError(tq::usd::TfCallContext::Here(), "fatal: no stage");
    EXPECT_EQ(texts(delegate.errors), (std::vector<std::string>{"plain", "fatal: no stage"}));
    EXPECT_TRUE(delegate.warnings.empty());
    EXPECT_TRUE(delegate.statuses.empty());
}

} // namespace
