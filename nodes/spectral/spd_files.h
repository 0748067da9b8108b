#pragma once

// The SPD text format that the spd node reads from a file or its "data"
// input, private to the node library: one (wavelength in nm, value) pair per
// line, the two separated by tabs or spaces, and optionally a header line
// "wl <unit>" anywhere that names the unit of the values.

#include "core/containers/tq_vector.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"

// Empties `points`, sets `unit` to "radiance", then appends the pairs of the
// text in the order of its lines; the last header names the unit. A line
// that is not exactly two fields, or whose fields are not both numbers, is
// skipped silently: a comma is no separator, so "380,0.5" is one field. True
// when at least one pair was read. Logs nothing.
bool loadSpdData(tq::String text, tq::ds::Vector<tq::math::Vec2d>& points, tq::String& unit);
