#pragma once

// What the node benchmarks share: nodes of the core definitions with their
// procedures set by hand (a program that does not export its symbols cannot
// have them found by name), and the check that an Eval allocates nothing.
// Include it from the one source of a benchmark program: it brings the
// allocation counter, which replaces the global operators.

#include "allocation_counter.h"

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench {

struct Procedures {
    tq::quelt_sdk::interfaces::NodeInitProc init;
    tq::quelt_sdk::interfaces::NodePrepProc prep;
    tq::quelt_sdk::interfaces::NodeEvalProc eval;
    tq::quelt_sdk::interfaces::NodeFreeProc free;
};

// A node of the scene's type with the procedures, initialised; aborts when
// it cannot be made.
inline tq::quelt_sdk::impl::Node* makeNode(tq::quelt_sdk::impl::Scene* scene, char const* type, char const* name,
                                           Procedures const& procs)
{
    auto* node = dynamic_cast<tq::quelt_sdk::impl::Node*>(
        scene->createNode(tq::String(type), tq::String(name), tq::String()));
    if (!node)
        std::abort();
    node->m_nodeInitProc = procs.init;
    node->m_nodePrepProc = procs.prep;
    node->m_nodeEvalProc = procs.eval;
    node->m_nodeFreeProc = procs.free;
    if (!node->nodeInit())
        std::abort();
    return node;
}

inline void prepNode(tq::quelt_sdk::impl::Node* node)
{
    if (!node->nodePrep())
        std::abort();
}

// Sets the "allocs_per_eval" counter from what the calling thread allocated
// since `before`, and fails the run when it allocated and must not have.
inline void reportEvalAllocations(benchmark::State& state, long before, bool mustNotAllocate = true)
{
    long const made = threadAllocations() - before;
    state.counters["allocs_per_eval"] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    if (mustNotAllocate && made != 0)
        state.SkipWithError("an Eval allocated");
}

} // namespace bench
