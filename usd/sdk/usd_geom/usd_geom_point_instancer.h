#pragma once

// A point instancer: copies of the prototype prims its "prototypes"
// relationship targets, one per entry of protoIndices, placed by the
// per-instance positions, orientations and scales.

#include "usd/sdk/usd_geom/usd_geom_gprim.h"
#include "usd/sdk/usd_geom/usd_geom_instancer_math.h"

namespace tq::usd {

class UsdGeomPointInstancer : public UsdGeomBoundable {
    TQ_USD_SCHEMA_CLASS(UsdGeomPointInstancer, UsdGeomBoundable, ConcreteTyped)
    TQ_USD_SCHEMA_REL(GetPrototypesRel, "prototypes")
    TQ_USD_SCHEMA_ATTR(GetProtoIndicesAttr, "protoIndices")
    TQ_USD_SCHEMA_ATTR(GetIdsAttr, "ids")
    TQ_USD_SCHEMA_ATTR(GetPositionsAttr, "positions")
    TQ_USD_SCHEMA_ATTR(GetOrientationsAttr, "orientations")
    TQ_USD_SCHEMA_ATTR(GetScalesAttr, "scales")
    TQ_USD_SCHEMA_ATTR(GetVelocitiesAttr, "velocities")
    TQ_USD_SCHEMA_ATTR(GetAccelerationsAttr, "accelerations")
    TQ_USD_SCHEMA_ATTR(GetAngularVelocitiesAttr, "angularVelocities")
    TQ_USD_SCHEMA_ATTR(GetInvisibleIdsAttr, "invisibleIds")

    enum ProtoXformInclusion { IncludeProtoXform, ExcludeProtoXform };
    enum MaskApplication { ApplyMask, IgnoreMask };

    // One matrix per (visible) instance at `time`: each prototype's own local
    // transform (with IncludeProtoXform), scale, orientation and position.
    // With velocities the instances move from the positions' sample at or
    // before `baseTime` to `time`; there is no motion when `baseTime` lies
    // before the first sample, is the default time or the positions have no
    // samples. False, with `xforms` left empty, on a proto index outside the
    // prototypes or arrays whose lengths disagree.
    bool ComputeInstanceTransformsAtTime(VtArray<GfMatrix4d>* xforms, UsdTimeCode time, UsdTimeCode baseTime,
                                         ProtoXformInclusion doProtoXforms = IncludeProtoXform,
                                         MaskApplication applyMask = ApplyMask) const;
};

} // namespace tq::usd
