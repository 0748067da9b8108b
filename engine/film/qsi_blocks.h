#pragma once

// The compressed blocks a render-state file's body is made of, as its
// loader and its check read them: the framing of each is checked against
// the size the header promises and against the bytes left in the file
// before anything is unpacked or skipped, so a damaged or hostile file costs
// no more than what the film itself holds.

#include "core/io/tq_file.h"

#include <cstdint>

namespace tq::quelt::qsiblock {

// Bytes of a block's framing: three dots around the method digit, the two
// 8-byte lengths with a dot between and the final dot.
inline constexpr unsigned long long kFraming = 21;
// zlib cannot inflate by more than this: a stated size beyond it is a lie.
inline constexpr unsigned long long kMaxInflation = 1032;

// The versions that brought the host list, its seconds and the float guide
// sums; older files carry 8-bit guide images instead, when this flag says.
inline constexpr unsigned long long kVersionHosts = 5;
inline constexpr unsigned long long kVersionHostSeconds = 6;
inline constexpr unsigned long long kVersionGuideSums = 7;
inline constexpr std::uint32_t kFlagGuideImages = 1;

// A pixel counts its samples in 32 bits. The file stores the counts in 16
// bits, restored times its factor: past this factor a stored count would
// restore to more than a pixel can count.
inline constexpr unsigned int kMostSampleCount = 0xFFFFFFFFu;
inline constexpr double kMostSamplingFactor = double(kMostSampleCount) / 65535.0;

unsigned long long bytesLeft(File const& file);

// Reads one block of exactly `bytes` into `target`.
bool read(File& file, void* target, unsigned long long bytes);

// What stepping over a block found.
enum class Step : std::uint8_t {
    Whole,   // the framing states `bytes`, and the packed bytes are there
    Cut,     // the file ends inside the block
    Damaged, // the framing is not a block's, or states another size
};

// Steps over one block whose framing states exactly `bytes` unpacked; its
// packed bytes are not read.
Step skip(File& file, unsigned long long bytes);

} // namespace tq::quelt::qsiblock
