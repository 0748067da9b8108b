// A process that exports the core node library's link marker, as a host that
// links the core nodes and exports its symbols does.

#include "quelt_sdk/handles/internal/core_nodes_link.h"

#include <gtest/gtest.h>

extern "C" __attribute__((visibility("default"), used)) bool queltCoreNodesLinked()
{
    return true;
}

TEST(CoreNodesProbe, FindsTheExportedMarker)
{
    EXPECT_TRUE(impl_queltCoreNodesLinked());
}
