#pragma once

// The few float3 operations the frames, emitter samples and ray tests need,
// as named functions so that they never compete with operators other engine
// code may give the plain value types.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt::impl {

constexpr float3 add(float3 a, float3 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr float3 sub(float3 a, float3 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr float3 mul(float3 a, float s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
constexpr float dot(float3 a, float3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float3 cross(float3 a, float3 b) noexcept
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// a + b · s, the point at distance s along b.
constexpr float3 madd(float3 a, float3 b, float s) noexcept
{
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

} // namespace tq::quelt::impl
