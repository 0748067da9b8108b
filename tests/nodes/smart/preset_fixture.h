#pragma once

// What the tests of the preset smart materials share: preparing a node and
// taking its network, the texts the snapshot writes for values a test
// computes, types of the tests' own whose inputs are missing or mistyped,
// and a failing snapshot on a node already prepared.

#include "tests/nodes/smart/smart_fixture.h"

#include <string>

namespace smart_test {

class PresetScene : public SmartScene {
protected:
    Snapshot prep(Node const& smart)
    {
        EXPECT_TRUE(Node(smart).nodePrep()) << smart.id().buf();
        return snapshot(smart);
    }

    static std::string text(tq::math::Rgbad const& c)
    {
        using network_snapshot::number;
        return "(" + number(c[0]) + ", " + number(c[1]) + ", " + number(c[2]) + ", " + number(c[3]) + ")";
    }

    // The stored text of a hidden input that took `source` by assignment:
    // the source evaluated without a context, then its connection.
    static std::string assigned(Input const& source)
    {
        std::string const value = source.type() == AttrType::Rgba ? text(source.asRgba(true, nullptr))
                                                                  : network_snapshot::number(source.asReal(true, nullptr));
        Output const output = source.output();
        return output.isNull() ? value : value + " <- " + output.node().id().buf() + "." + output.name().buf();
    }

    // Types of the tests' own from a document text.
    void define(char const* document) { ASSERT_TRUE(scene.parseDefs(String(document))); }

    // The types get the procedures of a core type, as binding by name would.
    void giveProcs(std::initializer_list<char const*> types, char const* coreType)
    {
        auto* core = dynamic_cast<tq::quelt_sdk::impl::Node*>(scene.findDef(String(coreType)).get());
        ASSERT_NE(core, nullptr) << coreType;
        for (char const* type : types) {
            auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(scene.findDef(String(type)).get());
            ASSERT_NE(def, nullptr) << type;
            def->m_nodeInitProc = core->m_nodeInitProc;
            def->m_nodePrepProc = core->m_nodePrepProc;
            def->m_nodeEvalProc = core->m_nodeEvalProc;
            def->m_nodeFreeProc = core->m_nodeFreeProc;
        }
    }
};

// Makes a node of the type and checks what its Init reported: the frame's
// error with that prefix, then the warning for the record it stopped at.
inline void expectInitStopsAt(Scene& scene, char const* type, char const* error, char const* record)
{
    SCOPED_TRACE(type);
    tq_test::LogCapture log;
    Node node = scene.createNode(String(type), String("x"), String());
    ASSERT_FALSE(node.isNull());
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, error)) << log.all();
    EXPECT_TRUE(log.contains(tq::LogType::Warning, std::string("nodeInit() failed for ") + record)) << log.all();
    EXPECT_NE(node.get()->data(), nullptr) << "the record stays with the node";
    scene.removeNode(node);
}

} // namespace smart_test
