#pragma once

// The Atlas integrator stops by level, not by a count of samples: a pass's
// "targetLevel" (1 to 100) stands for a number of samples per pixel that
// grows exponentially with the level, and level 100 has no end. The host
// turns a count into the first level that holds it, and a level back into
// its count for the progress line.

namespace quelt_render::atlas {

// Level 100 renders until it is stopped.
constexpr int kEndlessLevel = 100;
constexpr int kFirstLevel = 1;

// Samples per pixel at which a render of this level ends (0 for the endless
// level).
unsigned long long samplesOfLevel(int level);

// The lowest level that ends at or after this many samples per pixel;
// kEndlessLevel when no finite level holds that many.
int levelFor(unsigned long long samplesPerPixel);

} // namespace quelt_render::atlas
