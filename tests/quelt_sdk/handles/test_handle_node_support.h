#pragma once

// What the node-handle tests share: a scene with the core node types, node
// handles made in it, the internal node behind a handle, and short texts of
// results for tables.

#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handle_node_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using nodelib_test::LogCapture;
using nodelib_test::str;
using tq::BufRef;
using tq::LogType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::InputVector;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Output;
using tq::quelt_sdk::OutputVector;
using tq::quelt_sdk::Path;
using tq::quelt_sdk::PathVector;

// A scene that has read the core node definitions. Declared first in a
// fixture, it outlives the handles a test body makes.
class CoreScene {
public:
    CoreScene() : m_scene(impl_createScene()) { EXPECT_TRUE(m_scene.get()->loadDefs(String("load-core-nodes-only"))); }

    ifc::IScene* get() const { return m_scene.get(); }

    Node make(char const* type, char const* name) const
    {
        Node node(m_scene.get()->createNode(String(type), String(name), String()));
        EXPECT_TRUE(node) << type << " " << name;
        return node;
    }

private:
    tq::RefersTo<ifc::IScene> m_scene;
};

inline impl::Node* internal(Node const& node)
{
    return dynamic_cast<impl::Node*>(node.get());
}

// The ids of a node vector's elements, in order ("-" for an empty handle).
inline std::vector<std::string> ids(NodeVector const& nodes)
{
    std::vector<std::string> out;
    for (Node const& node : nodes)
        out.push_back(node ? str(node.get()->id()) : "-");
    return out;
}

inline std::vector<std::string> texts(PathVector const& paths)
{
    std::vector<std::string> out;
    for (Path const& path : paths)
        out.push_back(path ? str(path.get()->path()) : "-");
    return out;
}

// Notes the calls it receives as short texts.
class NotingObserver : public tq::quelt_sdk::NodeObserver {
public:
    std::vector<std::string> calls;

    void onRemoved() override { calls.push_back("removed"); }
    void onConverted(Node node) override { calls.push_back("converted:" + (node ? str(node.get()->id()) : "-")); }
    void onInputChanged(Input input) override
    {
        calls.push_back("changed:" + (input ? str(input.get()->path()) : "-"));
    }
    void onInputConnected(Input input) override
    {
        calls.push_back("connected:" + (input ? str(input.get()->path()) : "-"));
    }
};

// ---- Short texts of results, for tables ---------------------------------------------------

inline std::string said(bool value)
{
    return value ? "true" : "false";
}
inline std::string said(long long value)
{
    return std::to_string(value);
}
inline std::string said(unsigned long long value)
{
    return std::to_string(value);
}
inline std::string said(String const& value)
{
    return "'" + str(value) + "'";
}
inline std::string said(StringVector const& value)
{
    return "list of " + std::to_string(value.size());
}
inline std::string said(void* value)
{
    return value ? "pointer" : "null";
}
inline std::string said(BufRef const& value)
{
    bool const zero = !value.ptr && value.type == tq::DataType::Null && value.count == 0 && value.stride == 0 &&
                      value.offset == 0 && !value.takeOwnership;
    return zero ? "no buffer" : "buffer";
}
template <class T>
std::string saidHandle(tq::RefersTo<T> const& handle)
{
    return handle ? "handle" : "empty handle";
}
template <class V>
std::string saidVector(V const& vector)
{
    return "vector of " + std::to_string(vector.size());
}

} // namespace handle_node_test
