#pragma once

// Nodes of a scene's definitions that run the procedures a benchmark gives
// them: a benchmark program does not export its symbols, so the definitions
// cannot find the procedures by name. Set-up failures abort, as nothing
// measured afterwards would mean anything.

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <cstdlib>

namespace bench {

struct Procedures {
    tq::quelt_sdk::interfaces::NodeInitProc init;
    tq::quelt_sdk::interfaces::NodePrepProc prep;
    tq::quelt_sdk::interfaces::NodeEvalProc eval;
    tq::quelt_sdk::interfaces::NodeFreeProc free;
};

// A node of the type, made in the scene with the procedures and initialised.
inline tq::quelt_sdk::impl::Node* makeBound(tq::quelt_sdk::impl::Scene& scene, char const* type, char const* name,
                                            Procedures const& procs)
{
    auto* node = dynamic_cast<tq::quelt_sdk::impl::Node*>(
        scene.createNode(tq::String(type), tq::String(name), tq::String()));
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

inline void prepOrAbort(tq::quelt_sdk::impl::Node* node)
{
    if (!node->nodePrep())
        std::abort();
}

} // namespace bench
