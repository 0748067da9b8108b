#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/handles/internal/core_nodes_link.h"

#include "core/system/tq_dl.h"
#include "core/system/tq_version.h"

#include <dlfcn.h>

namespace tq {

namespace {
Version const s_sdkVersion(26, 4, 0, 0);
}

Version queltSdkVersion()
{
    return s_sdkVersion;
}

} // namespace tq

extern "C" TQ_API unsigned long long queltSdkBuildDate()
{
    return tqCoreBuildDate();
}

extern "C" bool impl_queltCoreNodesLinked()
{
    // The default scope searches every image loaded in the process.
    return tq::os::dlSym("queltCoreNodesLinked", RTLD_DEFAULT) != nullptr;
}
