#pragma once

// An engine scene whose SDK copy knows the test geometry and modifier types,
// with helpers that build meshes step by step and read their buffers back.

#include "engine/scene/scene.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/node.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace tq_test {

using tq::String;
using tq::math::Pos3f;
using tq::math::Vec2f;
using tq::math::Vec3f;
using tq::math::Vec4f;
using tq::math::Vec4u;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;

struct StepData {
    std::vector<Pos3f> points;
    std::vector<Vec3f> normals;
    std::vector<Vec2f> uvs;
    std::vector<Vec4f> tangents;
};

template <class T>
bool store(Input input, std::vector<T> const& values)
{
    tq::BufRefT<T> view;
    view.ptr = const_cast<T*>(values.data());
    view.count = values.size();
    view.stride = sizeof(T);
    return input.set(static_cast<tq::BufRef>(view));
}

template <class T>
std::vector<T> load(Input input)
{
    tq::BufRefT<T> const view = input.asBufferT<T>();
    std::vector<T> values;
    for (std::uint64_t i = 0; i < view.size(); ++i)
        values.push_back(view[i]);
    return values;
}

class MeshPrep : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<tq::quelt::Scene>();
        sdk = scene->sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/meshprep.qnd");
        ASSERT_TRUE(file.good());
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(sdk->parseDefs(String(text.str().c_str())));
    }

    Node make(char const* type, char const* name)
    {
        return Node(sdk->createNode(String(type), String(name), String()));
    }

    // Gives every node of the type the procedure, as binding a node library
    // by name would.
    void bindModify(char const* type, tq::quelt_sdk::interfaces::NodeModifyProc proc)
    {
        auto* def = dynamic_cast<tq::quelt_sdk::impl::Node*>(sdk->findDefType(String(type)));
        ASSERT_NE(def, nullptr) << type;
        def->m_nodeModifyProc = proc;
    }

    Node mesh(char const* name, std::vector<Vec4u> const& polygons, std::vector<StepData> const& steps)
    {
        Node node = make("mesh", name);
        EXPECT_FALSE(node.isNull());
        EXPECT_TRUE(store(node.input(String("polygons")), polygons));
        // The definition gives the array one element to start with.
        Input array = node.input(String("steps"));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            StepData const& data = steps[i];
            Input step = i < array.inputCount() ? array.input(static_cast<unsigned long long>(i)) : array.appendElement();
            store(step.input(String("points")), data.points);
            store(step.input(String("normals")), data.normals);
            store(step.input(String("uvs")), data.uvs);
            store(step.input(String("tangents")), data.tangents);
        }
        return node;
    }

    static Input step(Node const& mesh, unsigned long long i) { return mesh.input(String("steps")).input(i); }
    static std::vector<Vec4f> tangents(Node const& mesh, unsigned long long i = 0)
    {
        return load<Vec4f>(step(mesh, i).input(String("tangents")));
    }

    // The unit square in the xy plane, as two triangles or one quad; u along
    // +x (or -x when mirrored), v along +y.
    static std::vector<Pos3f> squarePoints() { return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}; }
    static std::vector<Vec2f> squareUvs(bool mirrored)
    {
        float const a = mirrored ? 1.0f : 0.0f, b = mirrored ? 0.0f : 1.0f;
        return {{a, 0}, {b, 0}, {b, 1}, {a, 1}};
    }

    std::unique_ptr<tq::quelt::Scene> scene;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
};

} // namespace tq_test
