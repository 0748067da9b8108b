#pragma once

// How far a value normalised through the processor's reciprocal-square-root
// estimate and one Newton step may miss its exact value, relative to it.
// Processors differ in the estimate; refined, any estimate within the bound
// of the instruction set ends at most 1.5 · (1.5 · 2^-12)², about 3.4 float
// ulps at 1, below 1/√x, and the roundings of the step and of the scaling
// add a few ulps more (core/math/reciprocal_estimate.h). Sixteen ulps at 1
// hold on any processor and stay far below what a wrong direction, a flipped
// sign or a missing normalisation moves a value by.

namespace engine_test {

inline constexpr float refinedRelativeTolerance = 16.f * 0x1p-24f;

} // namespace engine_test
