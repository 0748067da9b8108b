#pragma once

// The 4 x 4 reduction kernel both films use, shared so the two stay equal.

namespace tq::quelt {

// Fills `weights` (row-major, window row r and column c at 4 * r + c) with the
// normalised Gaussian for `sharpness`. A sharpness outside [0, 100] is
// clamped to it and a NaN counts as 50, so the weights are always finite.
void ComputeReducingKernel(float sharpness, float (&weights)[16]);

} // namespace tq::quelt
