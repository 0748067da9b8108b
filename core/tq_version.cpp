/*
 * Reports the build time from QUELT_BUILD_EPOCH, 0 when undefined.
 */
#include "core/tq_version.h"

#ifndef QUELT_BUILD_EPOCH
#define QUELT_BUILD_EPOCH 0ULL
#endif

extern "C" TQ_API unsigned long long tqCoreBuildDate()
{
    return QUELT_BUILD_EPOCH;
}
