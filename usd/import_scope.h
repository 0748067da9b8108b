#pragma once

// Brackets the translation of a stage's prims: holds a second reference to
// the opened stage and the one transform cache every reader shares. When it
// ends it unloads the stage, frees the cache (the pointer it handed out is
// not reset and must not be used afterwards) and closes the library handle
// it was given, if any.

#include "usd/usd_api.h"

namespace tq::quelt_sdk {

class ImportScope {
public:
    // Writes the new cache's address into xformCache. handle may be null.
    ImportScope(void* handle, usd::UsdStageRefPtr stage, usd::UsdGeomXformCache*& xformCache);
    ~ImportScope();
    ImportScope(ImportScope const&) = delete;
    ImportScope& operator=(ImportScope const&) = delete;

    void* handle;
    usd::UsdStageRefPtr stage;
    usd::UsdGeomXformCache* xformCache;
};

} // namespace tq::quelt_sdk
