#pragma once

#include "core/tq_export.h"

// Seconds since 1970-01-01 00:00:00 UTC at which the core library was built.
extern "C" TQ_API unsigned long long tqCoreBuildDate();
