#pragma once

// A host scene with a camera, a mesh, a material, an area light and a ground
// plane, and an engine scene to update from it. The host knows the core node
// types and the update-driver types.

#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/node.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace update_test {

using tq::String;
using tq::math::Mat4d;
using tq::math::Mat4f;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;
using tq::quelt_sdk::Scene;

inline std::string readFile(char const* path)
{
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline Mat4d translation(double x)
{
    Mat4d m = Mat4d::identity;
    m.m[12] = x;
    return m;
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

class UpdateScene : public ::testing::Test {
public:
    void SetUp() override
    {
        host = makeHost();
        ASSERT_FALSE(host.isNull());
        engine = std::make_unique<tq::quelt::Scene>();
    }

    // An empty scene with the test definitions.
    static Scene makeHost(char const* extraDefinitions = nullptr)
    {
        Scene s;
        EXPECT_TRUE(s.loadDefs(String("load-core-nodes-only")));
        EXPECT_TRUE(s.parseDefs(String(readFile(QUELT_TEST_DATA_DIR "/qnd/update.qnd").c_str())));
        if (extraDefinitions != nullptr) {
            EXPECT_TRUE(s.parseDefs(String(extraDefinitions)));
        }
        return s;
    }

    Node make(char const* type, char const* name)
    {
        Node node = host.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }
    static void addChild(Node parent, Node child) { parent.input(String("children")).appendElement().set(child); }
    static void setXform(Node xform, Mat4d const& m)
    {
        Input steps = xform.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        ASSERT_TRUE(step.input(String("xform")).set(m));
    }
    // A node placed under the world through an xform of its own.
    Node place(char const* type, char const* name)
    {
        Node node = make(type, name);
        Node xf = make("xform", (std::string(name) + "Xf").c_str());
        addChild(xf, node);
        addChild(host.world(true), xf);
        return node;
    }
    void setSetting(char const* input, Node const& node)
    {
        ASSERT_TRUE(host.settings(true).input(String(input)).set(node)) << input;
    }

    // A unit quad in the xy plane.
    Node makeMesh(char const* name)
    {
        Node mesh = place("mesh", name);
        static std::vector<tq::math::Vec4u> const polygons = {tq::math::Vec4u{{0, 1, 2, 3}}};
        static std::vector<tq::math::Pos3f> const points = {tq::math::Pos3f{{0, 0, 0}}, tq::math::Pos3f{{1, 0, 0}},
                                                            tq::math::Pos3f{{1, 1, 0}}, tq::math::Pos3f{{0, 1, 0}}};
        static std::vector<tq::math::Vec3f> const normals(4, tq::math::Vec3f{{0, 0, 1}});
        mesh.input(String("polygons")).set(bufferOf(polygons, tq::DataType::Vec4u));
        Input steps = mesh.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("points")).set(bufferOf(points, tq::DataType::Pos3f));
        step.input(String("normals")).set(bufferOf(normals, tq::DataType::Vec3f));
        return mesh;
    }

    // The settings' camera with a lens of the type and a sensor, placed
    // under the world.
    Node makeCamera(char const* lensType = "thinLens")
    {
        Node cam = place("camera", "cam");
        lens = make(lensType, "lens");
        sensor = make("sensor", "film");
        EXPECT_TRUE(cam.input(String("lens")).set(lens));
        EXPECT_TRUE(cam.input(String("sensor")).set(sensor));
        setSetting("camera", cam);
        return cam;
    }

    // Camera, mesh with a material on its transform, area light and ground
    // plane with a material of its own.
    void buildSmallScene()
    {
        cameraNode = makeCamera();
        mesh = makeMesh("quad");
        material = make("lambert", "paint");
        meshXform = host.findNode(String("quadXf"));
        ASSERT_TRUE(meshXform.input(String("material")).set(material));
        light = place("areaLight", "panel");
        groundMaterial = make("lambert", "groundPaint");
        ground = make("groundPlane", "ground");
        ASSERT_TRUE(ground.input(String("material")).set(groundMaterial));
        setSetting("groundPlane", ground);
    }

    // The engine scene's copy of a host node.
    Node copyOf(Node const& node) const { return engine->sdkScene.findNode(node.name()); }

    Scene host;
    std::unique_ptr<tq::quelt::Scene> engine;
    Node cameraNode, lens, sensor, mesh, meshXform, material, light, ground, groundMaterial;
};

} // namespace update_test
