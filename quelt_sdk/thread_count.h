#pragma once

// How many threads a render request stands for on a machine with a given
// number of logical processors. Kept apart from the scene so the rule can be
// checked for any machine, not only the one running the tests.

namespace tq::quelt_sdk::impl {

// The bounds the settings' "threads" and "iprThreads" inputs declare; a
// scene file may carry anything, and a thread pool is sized from this.
inline constexpr long long kThreadRequestLimit = 1024;

// 0 asks for every processor, a positive request is taken as it is and a
// negative one leaves that many processors free. Never less than 1: a render
// without threads would wait forever. A processor count below 1 (unknown)
// counts as 1.
long long computeNumThreads(long long requested, long long processors);

} // namespace tq::quelt_sdk::impl
