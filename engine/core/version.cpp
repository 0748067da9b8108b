#include "engine/core/version.h"

namespace tq {

namespace {
// Constant-initialised: valid before any load-time code of the library asks.
constexpr Version s_engineVersion(26, 4, 0, 0);
} // namespace

Version queltVersion()
{
    return s_engineVersion;
}

} // namespace tq

extern "C" TQ_API unsigned long long queltBuildDate()
{
    return tqCoreBuildDate();
}
