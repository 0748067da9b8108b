#pragma once

// How much more memory this process can take before the system kills it.
// Allocations here succeed on promise: the kernel hands out address space
// and finds the pages only when they are first written, so a buffer far
// larger than the machine does not fail where it is made but ends the
// process later, with no message. Work whose size comes from outside (an
// image resolution, say) asks this first and refuses with the figures.

#include "core/tq_export.h"

#include <cstdint>
#include <string_view>

namespace tq::os {

// The bytes the system can still give: the memory it counts as available
// without swapping, plus free swap, and no more than the room left under
// the memory limits of the process's control group and its ancestors.
// 0 when none of that can be read (the caller then cannot tell, and
// refuses nothing).
TQ_API std::uint64_t availableMemoryBytes();

// The pieces, for reading and testing apart. "MemAvailable" plus
// "SwapFree" of a /proc/meminfo text, in bytes; 0 without MemAvailable.
TQ_API std::uint64_t availableFromMeminfo(std::string_view meminfo);
// The room under one group's limit: its memory.max less its
// memory.current; UINT64_MAX when the limit is "max" or unreadable.
TQ_API std::uint64_t roomUnderLimit(std::string_view max, std::string_view current);

} // namespace tq::os
