#pragma once

// What the undo and input-rewriting tests share: a real scene with undo
// recording on and a few node types (plain values, an enumeration, node
// references alone, in an array and in an object, a buffer, a "preview"
// thumbnail object, outputs), node and input handles by name, and the
// scene's qsa text for comparing states.

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringio.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsa_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace undo_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Output;
using Strings = std::vector<std::string>;

inline char const* const kTypes = R"({
    "node": { "abstract": true },
    "thing": {
        "label": { "en": "Thing" },
        "inputs": {
            "name": { "type": "string" },
            "r": { "type": "real", "label": { "en": "Roughness" } },
            "i": { "type": "int" },
            "flag": { "type": "bool" },
            "v3": { "type": "vec3" },
            "c": { "type": "rgba", "label": { "en": "Colour" } },
            "s": { "type": "string" },
            "mode": { "type": "string", "label": { "en": "Mode" },
                      "enum": { "values": ["fast", "slow"], "labels": { "en": ["Quick", "Careful"] } } },
            "ref": { "type": "node", "label": { "en": "Ref" } },
            "refs": { "type": "node[]", "label": { "en": "Refs" } },
            "list": { "type": "real[]", "label": { "en": "Points" } },
            "pts": { "type": "vec3f[]" },
            "o": { "type": "object", "inputs": { "x": { "type": "real" }, "n": { "type": "node" } } },
            "preview": { "type": "object", "inputs": { "xres": { "type": "int" }, "buf": { "type": "byte[]" } } }
        },
        "outputs": {
            "out": { "type": "real", "label": { "en": "Result" } },
            "col": { "type": "rgba", "label": { "en": "Tint" } }
        }
    },
    "other": {
        "label": { "en": "Other" },
        "inputs": { "name": { "type": "string" }, "r": { "type": "real" }, "preview": { "type": "real" } },
        "outputs": { "out": { "type": "real", "label": { "en": "Out" } } }
    }
})";

inline std::string str(String const& s)
{
    return s.buf();
}

inline Strings strs(StringVector const& list)
{
    Strings out;
    for (String const& s : list)
        out.push_back(str(s));
    return out;
}

// Public, so that the lambdas of case tables can use the helpers.
class UndoScene : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(scene->parseDefs(kTypes));
        scene->enableUndo();
    }

    Node make(char const* type, char const* name) { return Node(scene->createNode(type, name, String())); }
    Node node(char const* name) const { return Node(scene->findNode(name)); }
    // The input at a path such as "a.o.x" or "a.refs[1]", or an empty handle.
    Input in(char const* path) const
    {
        std::string const p(path);
        ifc::INode* n = scene->findNode(p.substr(0, p.find('.')).c_str());
        return Input(n ? n->findInput(path) : nullptr);
    }
    Output out(char const* node, char const* output) const { return this->node(node).output(String(output)); }

    // The scene as qsa text with every value written, without the header
    // (its time stamp changes from one call to the next).
    std::string text() const
    {
        tq::StringIO io;
        EXPECT_TRUE(impl::serialize(scene, io, true, nullptr));
        std::string const all(io.buf(), io.len());
        std::size_t const body = all.find("\n\n");
        return body == std::string::npos ? all : all.substr(body + 2);
    }

    // A new scene, set up again: for tables of cases that each start afresh.
    void restart()
    {
        TearDown();
        ref.reset(new impl::Scene());
        scene = ref.get();
        SetUp();
    }

    // A history that starts now.
    void forget() { scene->clearUndo(); }

    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

} // namespace undo_test
