#pragma once

// Scenes for the node-conversion tests: the core node types, and materials,
// texture nodes and a user of materials shaped as the conversion expects
// them (colour inputs of every kind; the file, bump and normal textures and
// the principled, uber and pbr materials are the core's own).

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scene/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace convert_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Output;

inline char const* const kConvertTypes = R"({
    "testOrenNayar": {
        "bases": [ "material" ],
        "label": { "en": "Oren Nayar" },
        "inputs": {
            "reflectance": { "type": "rgba" },
            "roughness": { "type": "real" },
            "onlyOld": { "type": "real" },
            "mode": { "type": "string" },
            "preview": { "type": "object", "inputs": { "xres": { "type": "int" } } }
        },
        "outputs": { "outColor": { "type": "rgba" }, "outOnly": { "type": "real" } }
    },
    "testDielectric": {
        "bases": [ "material" ],
        "label": { "en": "Dielectric" },
        "inputs": {
            "transmittance": { "type": "rgba" },
            "roughness": { "type": "real" },
            "mode": { "type": "int" },
            "preview": { "type": "object", "inputs": { "xres": { "type": "int", "value": 64 } } }
        },
        "outputs": { "outColor": { "type": "rgba" } }
    },
    "odd": {
        "bases": [ "material" ],
        "inputs": { "color": { "type": "real" }, "reflectance": { "type": "rgba" } }
    },
    "constant": { "outputs": { "outColor": { "type": "rgba" }, "out": { "type": "real" } } },
    "user": {
        "inputs": {
            "mat": { "type": "node" },
            "mats": { "type": "node[]" },
            "o": { "type": "object", "inputs": { "n": { "type": "node" } } },
            "c": { "type": "rgba" },
            "d": { "type": "rgba" },
            "r": { "type": "real" }
        }
    }
})";

inline std::string str(String const& s)
{
    return s.buf();
}

class ConvertScene : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(scene->loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(scene->parseDefs(String(kConvertTypes)));
        scene->enableUndo();
    }

    Node make(char const* type, char const* name) { return Node(scene->createNode(type, name, String())); }
    Node node(char const* name) const { return Node(scene->findNode(name)); }
    // The input at a path such as "m.base.color", or an empty handle.
    Input in(char const* path) const
    {
        std::string const p(path);
        ifc::INode* n = scene->findNode(p.substr(0, p.find('.')).c_str());
        return Input(n ? n->findInput(path) : nullptr);
    }
    Output out(char const* node, char const* output) const { return this->node(node).output(String(output)); }
    // Whether the input is fed by that output of that node.
    bool fedBy(char const* path, char const* nodeName, char const* output) const
    {
        Output const o = in(path).output();
        return !o.isNull() && o == out(nodeName, output);
    }

    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

} // namespace convert_test
