#pragma once

// The per-pixel antialiasing recovery both films share: the principal colour
// axis of a 3 x 3 guide neighbourhood, its two extreme colours along that
// axis, and the mix of the centre between them carried over to the target.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt::aa {

using Neighbourhood = Array<float3, 9>;

// Edge energy: squared (1, 2, 1)-weighted column and row differences,
// summed over the channels.
float EdgeEnergy(Neighbourhood const& v);

// Refines the unit `axis` by `iterations` power-iteration steps on `colours`.
void PrincipalAxis(float3& axis, Neighbourhood const& colours, unsigned int iterations);

// The neighbours of least and greatest projection on `axis` relative to the
// centre, among those within sqrt(3 lineThreshold) of the line through the
// centre; true when they straddle it and spread more than `minSpread`.
bool Extremes(unsigned int& minIndex, unsigned int& maxIndex, Neighbourhood const& colours, float3 axis,
              float lineThreshold, float minSpread);

// The recovered value of the pixel (x, y) of row-major images `stride`
// pixels wide, inside the rectangle `width` x `height` at their origin; the
// rectangle's border pixels keep the target's value.
float3 RecoverPixel(float3 const* guide, float3 const* target, unsigned int stride, unsigned int width,
                    unsigned int height, unsigned int x, unsigned int y);

} // namespace tq::quelt::aa
