/*
 * Turns per-instance arrays into one matrix per visible instance. UsdGeomComputeInstanceTransforms
 * first checks array lengths and prototype indices, then composes the matrices in a loop that
 * indexes without further checks, so the checks have to stay in front. Rotations go through
 * quaternions, including the extra turn from angular velocity. Results are gathered locally and
 * handed over at the end, while a failure clears the output.
 */
#include "usd/sdk/usd_geom/usd_geom_instancer_math.h"

#include "usd/sdk/usd_geom/usd_geom_xform_op_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

namespace tq::usd {

namespace {

// Goes through float, which holds every half value exactly, so no precision is lost.
GfQuatd widen(GfQuath const& q)
{
    auto const& i = q.GetImaginary();
    return GfQuatd(static_cast<float>(q.GetReal()), static_cast<float>(i[0]), static_cast<float>(i[1]),
                   static_cast<float>(i[2]));
}

GfVec3d widen(GfVec3f const& v)
{
    return GfVec3d(v[0], v[1], v[2]);
}

} // namespace

GfMatrix4d UsdGeomAxisAngleRotation(GfVec3d const& axis, double degrees) noexcept
{
    double const length = axis.GetLength();
    // Without this exit a zero axis would divide by zero below.
    if (length == 0.0)
        return GfMatrix4d(1.0);
    double const half = 0.5 * degrees * (std::numbers::pi / 180.0);
    // Dividing by the length normalises the axis in the same step. For 90 degrees about (0, 0, 2),
    // half is 45 degrees and the imaginary part becomes (0, 0, 0.7071), with a real part of
    // 0.7071.
    GfVec3d const imaginary = axis * (std::sin(half) / length);
    return UsdGeomQuatRotation(GfQuatd(std::cos(half), imaginary));
}

bool UsdGeomComputeInstanceTransforms(UsdGeomInstancerArrays const& a, std::size_t protoCount,
                                      std::vector<GfMatrix4d> const& protoXforms, double timeDelta, bool applyMask,
                                      VtArray<GfMatrix4d>* out, std::string* reason)
{
    auto fail = [&](std::string text) {
        out->clear();
        if (reason)
            *reason = std::move(text);
        return false;
    };
    std::size_t const n = a.protoIndices.size();
    auto agrees = [n](std::size_t size, bool optional) { return size == n || (optional && size == 0); };
    struct Length {
        char const* name;
        std::size_t size;
        bool optional;
    };
    // Positions are the one required array. With 3 instances, scales may hold 0 or 3 values, but 2
    // fail. The invisible ids are not listed because their number is independent of the instance
    // count.
    Length const lengths[] = {
        {"positions", a.positions.size(), false},         {"orientations", a.orientations.size(), true},
        {"scales", a.scales.size(), true},                {"velocities", a.velocities.size(), true},
        {"accelerations", a.accelerations.size(), true},  {"angularVelocities", a.angularVelocities.size(), true},
        {"ids", a.ids.size(), true},
    };
    for (Length const& l : lengths)
        if (!agrees(l.size, l.optional))
            return fail(std::string(l.name) + " holds " + std::to_string(l.size) + " values for "
                        + std::to_string(n) + " instances");
    if (!protoXforms.empty() && protoXforms.size() != protoCount)
        return fail("there are " + std::to_string(protoXforms.size()) + " prototype transforms for "
                    + std::to_string(protoCount) + " prototypes");
    for (std::size_t i = 0; i < n; ++i) {
        int const p = a.protoIndices[i];
        if (p < 0 || static_cast<std::size_t>(p) >= protoCount)
            return fail("instance " + std::to_string(i) + " names prototype " + std::to_string(p) + " of "
                        + std::to_string(protoCount));
    }

    // Stays empty when the mask is ignored, which skips the lookup; duplicate ids collapse, and
    // ids that match no instance have no effect.
    std::unordered_set<std::int64_t> hidden;
    if (applyMask)
        hidden.insert(a.invisibleIds.begin(), a.invisibleIds.end());
    bool const moves = timeDelta != 0.0;
    VtArray<GfMatrix4d> result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t const id = a.ids.empty() ? static_cast<std::int64_t>(i) : a.ids[i];
        // Skipping shortens the result, so with a mask an output position need not equal the
        // instance index.
        if (!hidden.empty() && hidden.count(id) != 0)
            continue;
        GfMatrix4d m(1.0);
        if (!protoXforms.empty())
            m = protoXforms[static_cast<std::size_t>(a.protoIndices[i])];
        // Each product appends on the right, so the order of these steps is the order in which the
        // transforms apply to a point; swapping them would, for example, scale the positions.
        if (!a.scales.empty())
            m *= GfMatrix4d().SetScale(widen(a.scales[i]));
        if (!a.orientations.empty()) {
            GfMatrix4d rotation = UsdGeomQuatRotation(widen(a.orientations[i]));
            if (moves && !a.angularVelocities.empty()) {
                GfVec3d const w = widen(a.angularVelocities[i]);
                // The vector's length is the speed and its direction the axis: (0, 0, 90) over 0.5
                // seconds adds 45 degrees after the stored orientation.
                rotation *= UsdGeomAxisAngleRotation(w, timeDelta * w.GetLength());
            }
            m *= rotation;
        }
        GfVec3d position = widen(a.positions[i]);
        if (moves && !a.velocities.empty()) {
            position += widen(a.velocities[i]) * timeDelta;
            // Acceleration counts only together with velocity. A velocity of 2 and an acceleration
            // of 4 over 0.5 seconds move the instance by 1 + 0.5 = 1.5.
            if (!a.accelerations.empty())
                position += widen(a.accelerations[i]) * (0.5 * timeDelta * timeDelta);
        }
        m *= GfMatrix4d().SetTranslate(position);
        result.push_back(m);
    }
    *out = std::move(result);
    return true;
}

} // namespace tq::usd
