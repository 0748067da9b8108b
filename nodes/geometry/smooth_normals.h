#pragma once

// The "smoothNormals" modifier: removes a mesh's vertex normals ("flat") or
// rewrites them as a weighted sum of the unit normals of the faces that meet
// at each vertex position. Faces are gathered by position, not by index, so
// points welded at a seam share one normal.

#include "core/math/tq_math_vec.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <array>
#include <cstdint>

namespace tq::nodes {

// The smallest prime not less than 2^(i+1), i = 0..30: bucket counts for a
// spatial hash that keep every point count under the table's last entry.
std::array<uint32_t, 31> const& PrimesDistributionPower2();

enum class NormalWeighting { Average, Angle, Area, AngleAndArea };

// The change bit a weighted smoothing reports.
inline constexpr quelt_sdk::interfaces::ModifyFlags kNormalsChanged = 1u << 12;

// What every corner of a triangle contributes, computed once per triangle.
struct FaceData {
    float area = 0.f;          // half the length of the cross product; 0 below FLT_MIN squared
    math::Vec3f normal{};      // unit face normal; +z for a degenerate face
    math::Vec3f angle{};       // interior angle at each corner, radians
};

FaceData faceData(math::Vec3f const& p0, math::Vec3f const& p1, math::Vec3f const& p2);

// A corner's weight in the sum of face normals at its point.
double cornerWeight(FaceData const& face, unsigned corner, NormalWeighting weighting);

// The bucket count for n points: the first prime of the table not below n;
// 0 when n is beyond the table.
uint32_t bucketCountFor(uint64_t n);

// One step's smoothing, written to `normals` (n of them). False, writing
// nothing, when a triangle indexes past the points or the points' bounds are
// not finite.
bool smoothStepNormals(math::Vec3f const* points, uint64_t n, math::Vec3u const* triangles, uint64_t triangleCount,
                       NormalWeighting weighting, math::Vec3f* normals);

// Whether smoothStepNormals would accept the step.
bool acceptsStep(math::Vec3f const* points, uint64_t n, math::Vec3u const* triangles, uint64_t triangleCount);

} // namespace tq::nodes

extern "C" TQ_API bool smoothNormalsModify(tq::quelt_sdk::interfaces::INode* self,
                                           tq::quelt_sdk::interfaces::ModifyFlags* flags,
                                           tq::quelt_sdk::interfaces::INode* target);
