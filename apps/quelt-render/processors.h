#pragma once

// The processors this process may run on: those of its affinity mask, which
// taskset, cpusets and container runtimes narrow, not every processor of the
// machine. A thread count of 0 ("every processor") or below ("leave N free")
// counts from these.

namespace quelt_render {

// At least 1.
unsigned usableProcessors();

// The threads a count asks for: a positive count as it stands; 0 every
// usable processor; a negative count leaves that many free, keeping one.
long long threadsFor(long long requested, unsigned usable);

} // namespace quelt_render
