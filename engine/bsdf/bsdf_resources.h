#pragma once

// The two embedded energy-compensation resources, each unpacked on first use
// and kept for the life of the process: a sequence of raw compressed blocks
// (conductors: one block of (normalisation, cosine term, uniform term) float
// triples; dielectrics: 32 blocks of terms, entering and exiting per slice).

#include "core/containers/tq_vector.h"

namespace tq::quelt {

ds::Vector<unsigned char> const& dataConductors();
ds::Vector<unsigned char> const& dataDielectrics();

} // namespace tq::quelt
