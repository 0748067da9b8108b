// A module whose libInit and libFree call back into the host through a hook
// the test sets, so that they can load and unload node libraries themselves.
// It also notes whether it is initialised and every libInit or libFree that
// came out of turn, for the tests of concurrent loading.
#include "qnl_common.h"

#include <atomic>

QNL_EXPORT char const* qndText()
{
    return R"qnd({ "libInfo": { "prefix": "ns", "version": "1.0", "sdkVersion": "26.4.0.0" }, "nsType": {} })qnd";
}

// The hook gets 0 from libInit and 1 from libFree; its result is theirs.
using NestHook = int (*)(int phase);

namespace {
std::atomic<NestHook> s_hook{nullptr};
std::atomic<int> s_live{0};
std::atomic<int> s_outOfTurn{0};
} // namespace

QNL_EXPORT void nestSetHook(NestHook hook) { s_hook = hook; }
QNL_EXPORT int nestLive() { return s_live; }
QNL_EXPORT int nestOutOfTurn() { return s_outOfTurn; }

// Initialised only once the hook has returned, so that a record using the
// library before its libInit finished sees it uninitialised.
QNL_EXPORT int libInit()
{
    qnlTrace("nest-init");
    NestHook const hook = s_hook;
    int const result = hook ? hook(0) : 0;
    if (result == 0 && s_live.exchange(1) != 0)
        ++s_outOfTurn;
    return result;
}

// Uninitialised before the hook runs, so that a record still using the
// library sees it gone.
QNL_EXPORT int libFree()
{
    qnlTrace("nest-free");
    if (s_live.exchange(0) != 1)
        ++s_outOfTurn;
    NestHook const hook = s_hook;
    return hook ? hook(1) : 0;
}
