#pragma once

// Scene graphs for the path tests: internal nodes of the xform family (with
// "children", "visibility", "material", "subdivision" and "steps" inputs, as
// the core definitions give them) and plain leaf nodes, belonging to a scene
// of the graph's own (which does not list them) and released with the graph.
// Matrix helpers build and compare transforms.

#include "core/system/tq_logging.h"
#include "core/math/tq_math.h"
#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace graph_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::StringVector;
using tq::math::Mat4d;
using tq::math::Mat4f;
using tq::quelt_sdk::AttrType;

inline std::string str(String const& s)
{
    return s.buf();
}

// One step of an xform's motion: time and matrix.
struct StepValue {
    double time;
    Mat4d xform;
};

class Graph {
public:
    Graph() = default;
    Graph(Graph const&) = delete;
    Graph& operator=(Graph const&) = delete;
    ~Graph()
    {
        // Links first, so nodes referring to each other in a cycle still go.
        for (impl::Node* node : m_nodes)
            unlink(node);
        for (impl::Node* node : m_nodes)
            node->decRef();
    }

    // A node of a type with base types, no inputs.
    impl::Node* node(char const* type, char const* name, std::initializer_list<char const*> bases = {})
    {
        auto* n = new impl::Node(m_scene.get(), String(type), String(name));
        for (char const* base : bases)
            n->m_bases.push_back(String(base));
        m_nodes.push_back(n);
        return n;
    }

    // An xform (or a type derived from it) with the inputs of the core xform.
    impl::Node* xform(char const* name, char const* type = "xform")
    {
        impl::Node* n = std::string(type) == "xform" ? node(type, name) : node(type, name, {"xform"});
        n->createArray(String("children"), AttrType::Node);
        n->createInput(String("visibility"), AttrType::String)->setString(String("inherit"));
        n->createInput(String("material"), AttrType::Node);
        n->createInput(String("subdivision"), AttrType::Node);
        n->createArray(String("steps"), AttrType::Object);
        return n;
    }

    impl::Node* instancer(char const* name) { return xform(name, "instancer"); }

    static void addChild(ifc::INode* parent, ifc::INode* child)
    {
        ifc::IInput* children = parent->inputNamed(String("children"));
        ASSERT_NE(children, nullptr);
        ifc::IInput* element = children->appendElement();
        ASSERT_NE(element, nullptr);
        ASSERT_TRUE(element->setNode(child));
    }

    static void setVisibility(ifc::INode* node, char const* text)
    {
        node->inputNamed(String("visibility"))->setString(String(text));
    }

    static void setLink(ifc::INode* node, char const* input, ifc::INode* to)
    {
        node->inputNamed(String(input))->setNode(to);
    }

    // Fills the (still empty) steps of an xform; an instancer's steps also
    // get the element matrices (one list per step).
    static void setSteps(ifc::INode* node, std::vector<StepValue> const& steps,
                         std::vector<std::vector<Mat4f>> const& instances = {})
    {
        ifc::IInput* list = node->inputNamed(String("steps"));
        ASSERT_EQ(list->inputCount(), 0u) << "steps are set once per node";
        for (size_t k = 0; k < steps.size(); ++k) {
            ifc::IInput* element = list->appendElement();
            ASSERT_NE(element, nullptr);
            element->createInput(String("time"), AttrType::Real)->setReal(steps[k].time);
            element->createInput(String("xform"), AttrType::Mat4)->setMat4(steps[k].xform);
            if (k < instances.size()) {
                tq::BufRef buffer;
                buffer.ptr = const_cast<Mat4f*>(instances[k].data());
                buffer.type = tq::DataType::Mat4f;
                buffer.count = instances[k].size();
                element->createInput(String("instances"), AttrType::Buffer)->setBuffer(buffer);
            }
        }
    }

    std::vector<impl::Node*> const& nodes() const { return m_nodes; }

    // Node flags start set (every created input marks its node).
    void clearDirty()
    {
        for (impl::Node* node : m_nodes)
            node->setDirty(false);
    }

    impl::Scene* scene() const { return m_scene.get(); }

private:
    static void unlink(impl::Node* node)
    {
        for (char const* name : {"children", "material", "subdivision"}) {
            if (!node->hasInputNamed(String(name), AttrType::Null))
                continue;
            ifc::IInput* input = node->inputNamed(String(name));
            if (input->type() == AttrType::Node)
                input->setNode(nullptr);
            for (unsigned long long i = 0; i < input->inputCount(); ++i)
                input->inputAt(i)->setNode(nullptr);
        }
    }

    tq::RefersTo<impl::Scene> m_scene{new impl::Scene()}; // outlives the nodes
    std::vector<impl::Node*> m_nodes;                     // one reference each
};

// ---- Matrices ---------------------------------------------------------------------------------

inline Mat4d translate(double x, double y, double z)
{
    Mat4d m = Mat4d::identity;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

inline Mat4d scale(double x, double y, double z)
{
    Mat4d m = Mat4d::identity;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

// Right-handed rotation about z by degrees.
inline Mat4d rotZ(double degrees)
{
    double const a = degrees * M_PI / 180.0;
    Mat4d m = Mat4d::identity;
    m.m[0] = std::cos(a);
    m.m[1] = std::sin(a);
    m.m[4] = -std::sin(a);
    m.m[5] = std::cos(a);
    return m;
}

inline Mat4d rotX(double degrees)
{
    double const a = degrees * M_PI / 180.0;
    Mat4d m = Mat4d::identity;
    m.m[5] = std::cos(a);
    m.m[6] = std::sin(a);
    m.m[9] = -std::sin(a);
    m.m[10] = std::cos(a);
    return m;
}

inline Mat4f toFloat(Mat4d const& d)
{
    Mat4f f;
    for (int i = 0; i < 16; ++i)
        f.m[i] = static_cast<float>(d.m[i]);
    return f;
}

inline Mat4d toDouble(Mat4f const& f)
{
    Mat4d d;
    for (int i = 0; i < 16; ++i)
        d.m[i] = f.m[i];
    return d;
}

inline ::testing::AssertionResult near(Mat4d const& a, Mat4d const& b, double tolerance = 1e-9)
{
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance)) {
            std::string text = "differ at " + std::to_string(i) + ":\n";
            for (int k = 0; k < 16; ++k)
                text += std::to_string(a.m[k]) + " / " + std::to_string(b.m[k]) + "\n";
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace graph_test
