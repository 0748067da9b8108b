/*
 * Checks that the core library's build date is above 1,700,000,000.
 */
#include "core/system/tq_version.h"

#include <gtest/gtest.h>

TEST(CoreBuild, BuildDateIsSet)
{
    EXPECT_GT(tqCoreBuildDate(), 1'700'000'000ULL);
}
