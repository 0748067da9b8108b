#pragma once

// The cycle check of a LinkBatch (link_batch.h): which of the links made
// would have closed a cycle had they been made one by one, in their order.
//
// The nodes reached upstream from the links' inputs are copied into a graph
// of numbers once (an edge from each node to every node it reads from, as
// collectDependencies follows them). A graph without a cycle settles every
// link in that one walk. Otherwise only the strongly connected parts matter
// (a link between two of them lies on no cycle, whatever else is kept), and
// in each the first link that closes a cycle is found by a galloping search
// over the links in their order, each probe one walk of that part: the
// links before it stay, it is refused, and the search goes on after it.

#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>
#include <vector>

namespace tq::quelt_sdk::impl {

// One link of the batch as the graph sees it: the input that holds it, and
// whether it is a node reference (else a connection). Only the last link of
// each kind on an input is live; earlier ones were replaced by it.
struct PendingLink {
    interfaces::IInput* input = nullptr;
    bool reference = false;
};

struct CycleVerdict {
    // Indices into the links, in their order.
    std::vector<std::uint32_t> refused;
    // Links of a cyclic part left undecided when the budget ran out.
    std::vector<std::uint32_t> unchecked;
    // The nodes of the parts those lie in.
    std::uint64_t uncheckedNodes = 0;
    // Walking steps taken.
    std::uint64_t steps = 0;
};

CycleVerdict judgeLinks(std::vector<PendingLink> const& links, std::uint64_t budget);

} // namespace tq::quelt_sdk::impl
