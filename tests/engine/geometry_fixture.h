#pragma once

// An engine scene whose SDK copy knows the geometry, light and scatter types
// the geometry pass reads, with helpers to build small scene graphs.

#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/interfaces/scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace geometry_test {

using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;
using tq::quelt_sdk::PathVector;

inline unsigned long long combine(unsigned long long seed, unsigned long long v)
{
    return seed ^ (v + 0x9E3779B9ull + (seed << 6) + (seed >> 2));
}

template <class T>
tq::BufRef bufferOf(std::vector<T> const& values, tq::DataType type)
{
    tq::BufRef buffer;
    buffer.ptr = const_cast<T*>(values.data());
    buffer.type = type;
    buffer.count = values.size();
    return buffer;
}

class GeometryScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<tq::quelt::Scene>();
        sdk = scene->sdkScene;
        ASSERT_TRUE(sdk.loadDefs(String("load-core-nodes-only")));
        std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/geometry.qnd");
        ASSERT_TRUE(file.good());
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(sdk.parseDefs(String(text.str().c_str())));
        scene->createDefaultsIfNeeded();
        world = sdk.world(true);
        ASSERT_FALSE(world.isNull());
    }

    Node make(char const* type, char const* name)
    {
        Node node = sdk.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    static void addChild(Node parent, Node child) { parent.input(String("children")).appendElement().set(child); }
    // An element holding a node its input does not accept, as a scene file
    // can hold it: the SDK's setters refuse it, the file reader does not.
    static void appendAsRead(Node parent, char const* array, Node child)
    {
        tq::quelt_sdk::Input element = parent.input(String(array)).appendElement();
        ASSERT_FALSE(element.isNull());
        element.get()->setNode(child.get());
    }

    // A node placed under the world through an xform of its own.
    Node place(char const* type, char const* name)
    {
        Node node = make(type, name);
        Node xf = make("xform", (std::string(name) + "Xf").c_str());
        addChild(xf, node);
        addChild(world, xf);
        return node;
    }

    // A unit quad in the xy plane, normals up.
    Node makeMesh(char const* name)
    {
        Node mesh = make("mesh", name);
        static std::vector<tq::math::Vec4u> const polygons = {tq::math::Vec4u{{0, 1, 2, 3}}};
        static std::vector<tq::math::Pos3f> const points = {
            tq::math::Pos3f{{0, 0, 0}}, tq::math::Pos3f{{1, 0, 0}}, tq::math::Pos3f{{1, 1, 0}},
            tq::math::Pos3f{{0, 1, 0}}};
        static std::vector<tq::math::Vec3f> const normals(4, tq::math::Vec3f{{0, 0, 1}});
        mesh.input(String("polygons")).set(bufferOf(polygons, tq::DataType::Vec4u));
        Input steps = mesh.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("points")).set(bufferOf(points, tq::DataType::Pos3f));
        step.input(String("normals")).set(bufferOf(normals, tq::DataType::Vec3f));
        return mesh;
    }

    // An instancer with one step and the given element matrices.
    Node makeInstancer(char const* type, char const* name, std::vector<tq::math::Mat4f> const& matrices)
    {
        Node node = make(type, name);
        Input steps = node.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        Input instances = step.hasInput(String("instances")) ? step.input(String("instances"))
                                                             : step.createInput(String("instances"), AttrType::Buffer);
        EXPECT_FALSE(instances.isNull());
        EXPECT_TRUE(instances.setBuffer(bufferOf(matrices, tq::DataType::Mat4f))) << instances.path().buf();
        return node;
    }

    // A uniform scene scale: the world transform's axes s long.
    void setSceneScale(double s)
    {
        Input steps = world.findInput("steps");
        Input step = steps.inputCount() > 0 ? steps[0ull] : steps.appendElement();
        tq::math::Mat4d axes = tq::math::Mat4d::identity;
        for (int i = 0; i < 3; ++i)
            axes.at(i, i) = s;
        ASSERT_TRUE(step.input(String("xform")).set(axes));
    }

    PathVector pathsTo(Node node) { return sdk.pathsTo(node, false); }

    PathVector allPaths(std::initializer_list<Node> leaves)
    {
        PathVector all;
        for (Node const& leaf : leaves)
            for (Path const& p : pathsTo(leaf))
                all.push_back(p);
        return all;
    }

    // A pass over the paths; a dirty world makes every path count as edited.
    bool pass(PathVector const& paths, bool dirtyWorld = true)
    {
        world.setDirty(dirtyWorld);
        return scene->updateSdkSceneGeometry(flags, paths);
    }

    tq::quelt::Instance* instanceOf(unsigned long long hash) { return scene->instancesByHash.at(hash); }

    std::unique_ptr<tq::quelt::Scene> scene;
    tq::quelt_sdk::Scene sdk;
    Node world;
    tq::quelt::UpdateFlags flags{};
};

} // namespace geometry_test
