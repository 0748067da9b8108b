/*
 * Gathers a point instancer's attributes and hands them to UsdGeomComputeInstanceTransforms. It
 * first decides whether motion applies; if so, the per-instance arrays are read at the positions'
 * sample time and carried forward by the elapsed seconds, otherwise they are read at the requested
 * time. Prototype transforms are collected in the order of the relationship's targets, because
 * protoIndices refers to that order.
 */
#include "usd/sdk/usd_geom/usd_geom_point_instancer.h"

#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>
#include <vector>

namespace tq::usd {

namespace {

// An unreadable array ends up empty, which the transform code takes as "not given" for optional
// arrays.
template <class T>
void read(UsdAttribute const& attr, UsdTimeCode time, VtArray<T>& out)
{
    if (!attr.IsValid() || !attr.Get(&out, time))
        out.clear();
}

// The time the positions were sampled at for motion: their last sample at
// or before baseTime. None when nothing moves.
bool motionSampleTime(UsdAttribute const& positions, UsdTimeCode baseTime, double* sampleTime)
{
    if (baseTime.IsDefault())
        return false;
    std::vector<double> times;
    if (!positions.GetTimeSamples(&times) || times.empty())
        return false;
    // Finds the first sample later than baseTime, then steps back one. With samples 1, 5 and 10, a
    // baseTime of 7 gives 5, and so does a baseTime of 5 itself.
    auto const after = std::upper_bound(times.begin(), times.end(), baseTime.GetValue());
    if (after == times.begin())
        return false; // before the first sample: the velocity term would run away
    *sampleTime = *(after - 1);
    return true;
}

} // namespace

bool UsdGeomPointInstancer::ComputeInstanceTransformsAtTime(VtArray<GfMatrix4d>* xforms, UsdTimeCode time,
                                                            UsdTimeCode baseTime, ProtoXformInclusion doProtoXforms,
                                                            MaskApplication applyMask) const
{
    if (!xforms)
        return false;
    // Cleared before the other checks, so no early return leaves old matrices behind.
    xforms->clear();
    if (!*this)
        return false;

    SdfPathVector prototypes;
    GetPrototypesRel().GetTargets(&prototypes);

    double sampleTime = 0.0;
    // The default time is a NaN, from which no elapsed time can be computed.
    bool const moves = !time.IsDefault() && motionSampleTime(GetPositionsAttr(), baseTime, &sampleTime);
    UsdTimeCode const readTime = moves ? UsdTimeCode(sampleTime) : time;
    UsdGeomInstancerArrays a;
    read(GetProtoIndicesAttr(), readTime, a.protoIndices);
    read(GetPositionsAttr(), readTime, a.positions);
    read(GetOrientationsAttr(), readTime, a.orientations);
    read(GetScalesAttr(), readTime, a.scales);
    read(GetIdsAttr(), readTime, a.ids);
    // Visibility follows the requested time, not the sample time, as it is a mask and not part of
    // the motion.
    read(GetInvisibleIdsAttr(), time, a.invisibleIds);
    double timeDelta = 0.0;
    if (moves) {
        read(GetVelocitiesAttr(), readTime, a.velocities);
        read(GetAccelerationsAttr(), readTime, a.accelerations);
        read(GetAngularVelocitiesAttr(), readTime, a.angularVelocities);
        UsdStageRefPtr const stage = GetPrim().GetStage();
        double const perSecond = stage ? stage->GetTimeCodesPerSecond() : 0.0;
        // Converts time codes to seconds: from sample 12 to time 24 at 24 codes per second is 0.5.
        // Without a positive rate the delta stays 0 and nothing moves.
        if (perSecond > 0.0)
            timeDelta = (time.GetValue() - sampleTime) / perSecond;
    }

    std::vector<GfMatrix4d> protoXforms;
    if (doProtoXforms == IncludeProtoXform) {
        UsdStageRefPtr const stage = GetPrim().GetStage();
        protoXforms.reserve(prototypes.size());
        for (SdfPath const& path : prototypes) {
            GfMatrix4d m(1.0);
            bool resets = false;
            UsdGeomXformable const proto(stage ? stage->GetPrimAtPath(path) : UsdPrim());
            // A target that is missing or not xformable keeps the identity but still takes its
            // slot; dropping it would shift later prototypes and break the size check.
            if (proto)
                proto.GetLocalTransformation(&m, &resets, time);
            protoXforms.push_back(m);
        }
    }
    std::string reason;
    if (!UsdGeomComputeInstanceTransforms(a, prototypes.size(), protoXforms, timeDelta, applyMask == ApplyMask, xforms,
                                          &reason)) {
        TfPostWarning("point instancer " + GetPath().GetString() + ": " + reason);
        return false;
    }
    return true;
}

} // namespace tq::usd
