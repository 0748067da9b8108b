// The scope of one stage's translation.

#include "usd/import_scope.h"

#include "core/system/tq_dl.h"

#include <utility>

namespace tq::quelt_sdk {

ImportScope::ImportScope(void* handle_, usd::UsdStageRefPtr stage_, usd::UsdGeomXformCache*& xformCache_)
    : handle(handle_), stage(std::move(stage_)), xformCache(new usd::UsdGeomXformCache())
{
    xformCache_ = xformCache;
}

ImportScope::~ImportScope()
{
    if (stage)
        stage->Unload(usd::SdfPath::AbsoluteRootPath());
    delete xformCache;
    if (handle)
        os::dlClose(handle); // a library that will not close is no reason to stop
    stage.reset();
}

} // namespace tq::quelt_sdk
