#pragma once

// Library-internal waits on the log's subscriber bookkeeping, for tests that
// must know a thread has reached a wait rather than guess it from the clock.

#include "core/tq_export.h"

#include <chrono>

namespace tq {

// Waits until a call of unsubscribeLog(context) on another thread is waiting
// for that context's callbacks under way to finish. False when the limit
// passed first.
TQ_API bool awaitUnsubscribeWaiting(void* context, std::chrono::milliseconds limit);

} // namespace tq
