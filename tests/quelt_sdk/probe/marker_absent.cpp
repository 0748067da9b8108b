// A process whose images export no core-node link marker. The program exports
// its symbols like the one that finds the marker, but defines the marker with
// hidden visibility, so only the visibility differs between the two.

#include "core/system/tq_os.h"
#include "quelt_sdk/handles/internal/core_nodes_link.h"

#include <gtest/gtest.h>

extern "C" __attribute__((visibility("hidden"), used)) bool queltCoreNodesLinked()
{
    return true;
}

TEST(CoreNodesProbe, HiddenMarkerIsNotFound)
{
    ASSERT_TRUE(queltCoreNodesLinked()); // it exists, just not for the lookup
    EXPECT_FALSE(impl_queltCoreNodesLinked());
    // The lookup's own error text is left for the caller to report.
    EXPECT_EQ(tq::os::currentErrorCaller(), "dlSym");
    EXPECT_NE(tq::os::currentErrorMessage().find("queltCoreNodesLinked"), -1);
}
