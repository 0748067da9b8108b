#pragma once

// An engine scene with the marker cylinder and meshes built by hand (points,
// normals and elements given directly), placed under transforms, for the
// display of normals and tangent frames. Each program sets the switches in
// its own main before the first use; the rods it finds are read back as
// their base point, tip and colour.

#include "engine/scene/scene.h"

#include "engine/geometry/mesh.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace markers_test {

using tq::String;
using tq::quelt::double3;
using tq::quelt::float3;
using tq::quelt::Instance;
using tq::quelt::Matrix4d;
using tq::quelt::Mesh;
using tq::quelt::uint4;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;

inline Matrix4d translation(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

inline double3 apply(Matrix4d const& m, double3 p)
{
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// A rod as the render shows it: where its axis starts and ends in the world,
// the world length of a unit step across the axis (radius scale) and the
// name of its material node.
struct Rod {
    std::uint64_t id = 0;
    double3 from{};
    double3 to{};
    double across = 0.0;
    std::string colour;
};

inline void expectNear(double3 a, double3 b, char const* what, double eps = 1e-6)
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

class Markers : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<tq::quelt::Scene>();
        sdk = scene->sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(sdk->parseDefs(String(R"({
            "subMesh": { "bases": [ "mesh" ] }
        })")));
        scene->createDefaultsIfNeeded();
        tq::quelt::UpdateFlags flags{};
        ASSERT_TRUE(scene->updateSdkCylinder(flags));
        ASSERT_NE(scene->intersectors[1], nullptr) << "the switch program must turn the display on";
        world = Node(sdk->world(true));
    }

    Node make(char const* type, char const* name)
    {
        Node node(sdk->createNode(String(type), String(name), String()));
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    // A mesh of the given polygons (c equal to d marks a triangle) under a
    // transform of its own, placed with `matrix` and id `hash`.
    Mesh* addMesh(char const* name, std::vector<uint4> const& polygons, std::vector<float3> const& points,
                  std::vector<float3> const& normals, Matrix4d const& matrix, std::uint64_t hash,
                  char const* type = "mesh")
    {
        Node const xform = make("xform", (std::string(name) + "Xform").c_str());
        Node const node = make(type, name);
        world.findInput("children").appendElement().set(xform);
        xform.findInput("children").appendElement().set(node);
        tq::quelt_sdk::PathVector const paths = scene->sdkScene.pathsTo(node, false);
        EXPECT_EQ(paths.size(), 1u);

        Mesh* mesh = scene->addMesh();
        mesh->node = node;
        fill(mesh->polygons, polygons);
        fill(mesh->points, points);
        fill(mesh->normals, normals);
        // The box of the points themselves: an element may name a point the
        // mesh lacks.
        tq::quelt::Bbox box = tq::quelt::Bbox::empty();
        for (float3 const& p : points) {
            box.min = float3{std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
            box.max = float3{std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
        }
        mesh->bounds = box;
        auto const index = static_cast<tq::quelt::Index>(scene->instances.size);
        *scene->instances.add() = new Instance(index, paths.empty() ? Path() : paths[0], hash, *mesh, matrix,
                                               scene->fallbackMaterial, tq::quelt::ElementMaterials(),
                                               tq::quelt::instancePathVisible);
        scene->instancesByHash.set(hash, scene->instances[index]);
        return mesh;
    }

    template <class T>
    static void fill(tq::quelt::Vector<T, true>& out, std::vector<T> const& values)
    {
        out.free();
        if (values.empty())
            return;
        ASSERT_TRUE(out.create(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            out.data[i] = values[i];
    }

    // Every rod in the instance list, in list order.
    std::vector<Rod> rods() const
    {
        std::vector<Rod> out;
        for (std::uint64_t i = tq::quelt::reservedInstanceSlots; i < scene->instances.size; ++i) {
            Instance const* instance = scene->instances[i];
            if (instance == nullptr || instance->intersector != scene->intersectors[1])
                continue;
            EXPECT_EQ(instance->index, i) << "indices stay dense";
            Rod rod;
            rod.id = instance->hash;
            rod.from = apply(instance->matrix, double3{0, 0, -0.5});
            rod.to = apply(instance->matrix, double3{0, 0, 0.5});
            double3 const side = apply(instance->matrix, double3{1, 0, 0});
            double3 const centre = apply(instance->matrix, double3{0, 0, 0});
            rod.across = std::sqrt((side.x - centre.x) * (side.x - centre.x) + (side.y - centre.y) * (side.y - centre.y) +
                                   (side.z - centre.z) * (side.z - centre.z));
            rod.colour = instance->material != nullptr && !instance->material->node.isNull()
                             ? instance->material->node.name().buf()
                             : std::string();
            out.push_back(rod);
        }
        return out;
    }

    static double3 along(double3 from, double3 direction, double s)
    {
        return {from.x + direction.x * s, from.y + direction.y * s, from.z + direction.z * s};
    }

    std::unique_ptr<tq::quelt::Scene> scene;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    Node world;
};

} // namespace markers_test
