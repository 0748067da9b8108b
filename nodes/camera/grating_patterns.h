#pragma once

// Line gratings for the lens-effect stage: 8-bit RGB images of a white, fully
// transmitting background crossed by grey or black lines. The stage puts one
// in front of the aperture as a mask, and the straight edges diffract light
// into star and streak patterns perpendicular to the lines: one family of
// parallel lines gives a two-point streak, two families a four-point star,
// and so on.
//
// Every builder recreates the image it is handed, paints it white and draws
// its line families; lines overwrite pixels, nothing is blended. Nothing is
// kept between calls: equal arguments give equal images.
//
// A spacing of 0 has no line family (the families step by it) and no
// rounding (the star builders round up to a multiple of it): the builders
// that take one refuse it by leaving the image empty. An image that cannot be
// created (more than 2^32 - 1 pixels, or no memory) is empty too and nothing
// is drawn; the caller learns of either only from the image's size.

#include "core/containers/quelt_arrays.h"
#include "core/containers/quelt_small_types.h"

namespace tq::quelt::gratingFilters {

using Image = Vector2d<Rgb8, true>;

// Rows 0, spacing, 2 spacing, ... at the size given, in grey `grey`.
void createParallel(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey);

// The star builders round the width and the height each up to a multiple of
// the spacing first, so the image may be larger than asked. Rows and columns.
void create4star(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey);
// Rows, columns and the lines falling at 45 degrees (x - y a multiple of the
// spacing).
void create6star(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey);
// Rows, columns and both diagonal directions.
void create8star(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey);

// `count` lines between points at least 25 pixels inside the edges, each
// with a grey from 0 to 254 and a thickness from 1 to below 10, all drawn
// from one generator that restarts at every call.
void createRandom(Image& image, uint2 size, unsigned count);

// A band about the line from (x0, y0) to (x1, y1): the one-pixel line and its
// copies shifted across it (sideways for steep rising lines, vertically for
// the others) by up to truncate((thickness - 1) L / (2 |d|)) - 1 pixels,
// L the length and d the extent along the other axis. Lines straight up
// (x1 = x0, y1 < y0) and single points get no band.
void line(Image& image, float x0, float y0, float x1, float y1, float thickness, Rgb8 const& colour);

// An integer Bresenham walk from (x0, y0) to (x1, y1), both ends included.
// The coordinates are whole numbers (any fraction is dropped toward zero);
// a line with an end that is NaN or 2^32 or more away from the origin on
// either axis names no pixel of any image and draws nothing. Pixels outside
// the image are skipped, and so is the last column: no pattern ever writes
// it.
void line(Image& image, float x0, float y0, float x1, float y1, Rgb8 const& colour);

} // namespace tq::quelt::gratingFilters
