#pragma once

// Transforms of prims at one time, with each prim's local-to-world matrix
// kept once computed, so a walk down a hierarchy multiplies every prim's
// local matrix with its parent's stored one instead of climbing to the root
// again. Made with the default time, the cache reads the ops' default values
// only: an op that has time samples and no default contributes the identity.
// Used by one thread; Clear() after the stage changes.

#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_time_code.h"

#include <unordered_map>

namespace tq::usd {

class UsdGeomXformCache {
public:
    explicit UsdGeomXformCache(UsdTimeCode time = UsdTimeCode::Default()) : time_(time) {}

    // The prim's own ops (the identity for a prim that is not Xformable);
    // *resetsXformStack tells whether they stand alone.
    GfMatrix4d GetLocalTransformation(UsdPrim const& prim, bool* resetsXformStack);
    // The product of the local matrices from the root down to the prim,
    // stopping (upwards) at a prim that resets the stack; the identity for the
    // pseudo-root and for invalid prims.
    GfMatrix4d GetLocalToWorldTransform(UsdPrim const& prim);
    // The parent's local-to-world matrix.
    GfMatrix4d GetParentToWorldTransform(UsdPrim const& prim);

    UsdTimeCode GetTime() const noexcept { return time_; }
    void SetTime(UsdTimeCode time);
    void Clear() { cache_.clear(); }

private:
    struct Entry {
        GfMatrix4d local{1.0};
        GfMatrix4d world{1.0};
        bool resets = false;
        bool hasLocal = false;
        bool hasWorld = false;
    };
    Entry& local(UsdPrim const& prim);

    UsdTimeCode time_;
    std::unordered_map<SdfPath, Entry, SdfPath::Hash> cache_;
};

} // namespace tq::usd
