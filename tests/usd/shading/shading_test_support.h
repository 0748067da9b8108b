#pragma once

// What the tests of the network translation share: an importer over a usda
// network on a scene of the core node types, shaders translated as the
// material reader or an input reader would, and what the nodes ended up
// with. Every test's log is checked at the end: the translation must never
// touch an input or output the real node definitions lack.

#include "tests/support/log_capture.h"
#include "tests/usd/import/importer_usd_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace usd_shading_test {

using namespace tq::usd;
using tq::String;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeConnection;
using tq::quelt_sdk::Output;

// Messages that mean the translation wrote or linked an input (or asked
// for an output) its node type does not declare, or with the wrong type.
inline char const* const definitionFaults[] = {"not found in '", "ad hoc", "Cannot set", "Cannot connect"};

class ShadingTest : public usd_import_test::ImporterUsdTest {
protected:
    void TearDown() override
    {
        if (!checkDefinitions)
            return;
        for (char const* fault : definitionFaults)
            EXPECT_FALSE(log.contains(fault)) << log.all();
    }

    // Opens the network (the usda text after the header) and an importer.
    // Each network of a test needs a file name of its own: a layer once
    // opened is found again by its name.
    void open(std::string const& body, std::string const& name = "stage.usda")
    {
        usdStage = stage(body, name);
        ASSERT_TRUE(usdStage);
        imp = importer();
    }
    UsdPrim prim(char const* path) const { return usdStage->GetPrimAtPath(SdfPath(path)); }

    // The shader translated as the material reader starts a network: no
    // node graph around it, reached through the named input.
    Node translate(char const* shader, char const* input = "", char const* material = "/Mat")
    {
        UsdShadeConnectableAPI api(prim(shader));
        return imp->traverseConnectableAPI(prim(material), UsdPrim(), api, String(input));
    }
    // One input of a shader read as the translation reads it.
    template <class T>
    NodeConnection read(char const* shader, char const* input, T& value, char const* material = "/Mat")
    {
        UsdShadeConnectableAPI api(prim(shader));
        return imp->readConnection(prim(material), UsdPrim(), api, String(input), value);
    }

    Node node(char const* name) const { return scene.findNode(String(name)); }
    // Nodes of exactly that type (derived types not counted).
    std::size_t count(char const* type) const
    {
        std::size_t n = 0;
        for (Node const& each : scene.nodes(String(), false))
            n += each.type() == String(type) ? 1 : 0;
        return n;
    }

    // "node.output" of what the input is linked to; "" when it is not.
    static std::string linkOf(Input input)
    {
        Output const output = input.output();
        if (!output)
            return "";
        return std::string(output.node().id().buf()) + "." + output.name().buf();
    }
    static std::string text(Input input) { return input.asString().buf(); }
    std::size_t warnings(std::string const& text) const
    {
        std::size_t n = 0;
        for (auto const& entry : log.entries())
            if (entry.first == tq::LogType::Warning && entry.second.find(text) != std::string::npos)
                ++n;
        return n;
    }

    tq_test::LogCapture log;
    UsdStageRefPtr usdStage;
    std::unique_ptr<tq::quelt_sdk::ImporterUsd> imp;
    // Cleared by a test that asks for a fault on purpose.
    bool checkDefinitions = true;
};

} // namespace usd_shading_test
