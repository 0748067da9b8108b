#pragma once

// Test programs that do not export their symbols cannot have the core
// procedures found by name: a test gives a type's definition its
// procedures by hand, before any node of the type is made, as binding a
// node library by name would.

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/model/node.h"

#include <gtest/gtest.h>

namespace engine_test {

inline void bindProcedures(tq::quelt_sdk::Scene& sdk, char const* type, tq::quelt_sdk::interfaces::NodeInitProc init,
                           tq::quelt_sdk::interfaces::NodePrepProc prep, tq::quelt_sdk::interfaces::NodeEvalProc eval,
                           tq::quelt_sdk::interfaces::NodeFreeProc free)
{
    auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(sdk.findDef(tq::String(type)).get());
    ASSERT_NE(def, nullptr) << type;
    def->m_nodeInitProc = init;
    def->m_nodePrepProc = prep;
    def->m_nodeEvalProc = eval;
    def->m_nodeFreeProc = free;
}

} // namespace engine_test
