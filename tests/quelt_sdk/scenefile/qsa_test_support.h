#pragma once

// What the qsa reader tests share: a real scene with a small set of node
// types (every value kind, enumerations, a node input, buffers, an array, an
// object, two outputs; and an empty one, whose inputs are all the text's
// own), reading text into it with the log captured, and short views of the
// inputs read.

#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsa_reader.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace qsa_test {

namespace ifc = tq::quelt_sdk::interfaces;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::impl::AttrData;
using tq::quelt_sdk::impl::Input;
using tq_test::LogCapture;

inline char const* const kTypes = R"({
    "node": { "abstract": true },
    "blank": {},
    "thing": {
        "inputs": {
            "b": { "type": "bool" }, "i": { "type": "int" }, "u": { "type": "uint" }, "r": { "type": "real" },
            "v2": { "type": "vec2" }, "v3": { "type": "vec3" }, "v4": { "type": "vec4" },
            "p2": { "type": "pos2" }, "p3": { "type": "pos3" }, "q": { "type": "quat" }, "c": { "type": "rgba" },
            "m3": { "type": "mat3" }, "m4": { "type": "mat4" }, "s": { "type": "string" },
            "mode": { "type": "string", "enum": { "values": ["fast", "slow"] } },
            "colorSpace": { "type": "string", "enum": { "values": ["sRGB"] } },
            "ext": { "type": "string", "enum": { "values": [".png"] } },
            "level": { "type": "int", "enum": { "values": ["low", "mid", "high"] } },
            "ref": { "type": "node" },
            "pts": { "type": "vec3f[]" }, "f": { "type": "float[]" }, "bytes": { "type": "byte[]" },
            "list": { "type": "int[]" },
            "o": { "type": "object", "inputs": { "x": { "type": "real" } } }
        },
        "outputs": { "out": { "type": "real" }, "col": { "type": "rgba" } }
    }
})";

class QsaTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene->parseDefs(kTypes)); }

    // A new scene with the same types, for tables of independent cases.
    void reset()
    {
        ref.reset(new tq::quelt_sdk::impl::Scene());
        scene = ref.get();
        ASSERT_TRUE(scene->parseDefs(kTypes));
    }

    // Reads the text with a fresh log capture.
    bool read(std::string const& text)
    {
        log.clear();
        tq::logNewLine(); // the same message as the last read's still arrives
        return tq::quelt_sdk::impl::parseString(scene, String(text.c_str(), text.size()));
    }

    ifc::INode* node(char const* name) const { return scene->findNode(name); }

    // The input at a path ("b1.opts.mode"), or null.
    ifc::IInput* in(char const* path) const
    {
        std::string const p(path);
        ifc::INode* n = node(p.substr(0, p.find('.')).c_str());
        return n ? n->findInput(p.c_str()) : nullptr;
    }

    AttrData const* value(char const* path) const
    {
        auto* input = dynamic_cast<Input*>(in(path));
        return input ? input->data() : nullptr;
    }

    double real(char const* path, int component = 0) const
    {
        AttrData const* v = value(path);
        return v ? v->payload.reals[component] : -12345.0;
    }

    std::string text(char const* path) const
    {
        String s;
        ifc::IInput* input = in(path);
        return input && input->getString(s, false, nullptr) ? s.buf() : "<none>";
    }

    tq::RefersTo<tq::quelt_sdk::impl::Scene> ref{new tq::quelt_sdk::impl::Scene()};
    tq::quelt_sdk::impl::Scene* scene = ref.get();
    LogCapture log;
};

} // namespace qsa_test
