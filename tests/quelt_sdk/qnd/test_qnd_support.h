#pragma once

// What the node-definition reader tests share: documents parsed the way the
// reader parses them, a node with an object input as the container of
// declarations, and short ways to reach metadata and log lines.

#include "tests/quelt_sdk/input_test_support.h"

#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/qnd/qndparser.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qnd_test {

using json = nlohmann::json;
using input_test::LogCapture;
using input_test::TestNode;
using tq::DataType;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::impl::AttrData;
using tq::quelt_sdk::impl::AttrInfo;
using tq::quelt_sdk::impl::Input;
using tq::quelt_sdk::impl::QndParser;
namespace ifc = tq::quelt_sdk::interfaces;

// Comments stripped, then the strict parse, as documents are read.
inline json doc(char const* text)
{
    return json::parse(String(text).stripComments().buf());
}

inline std::string qndError(std::string const& inner)
{
    return "QND: " + inner + ".";
}

inline AttrInfo* infoOf(ifc::IInput* input)
{
    return input ? dynamic_cast<AttrInfo*>(input->info()) : nullptr;
}

inline Input* impl(ifc::IInput* input)
{
    return dynamic_cast<Input*>(input);
}

// A node "node" with an Object input "obj" that receives the declarations,
// so the inputs under test have paths such as "node.obj.x".
class Container {
public:
    Container() : obj(node.add("obj", AttrType::Object)) {}

    bool parse(char const* inputs, void* module = nullptr)
    {
        return QndParser::parseInputs(obj, doc(inputs), module);
    }
    Input* input(char const* name) const
    {
        return obj->hasInputNamed(name, AttrType::Null) ? impl(obj->inputNamed(name)) : nullptr;
    }
    AttrInfo* info(char const* name) const { return infoOf(input(name)); }

    TestNode node;
    Input* obj;
};

} // namespace qnd_test
