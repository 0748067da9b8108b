#pragma once

// An engine scene for the render preparation: surfaces and materials the
// scene owns (so removal may destroy them), instances placed on SDK paths
// under transforms, and an independent PCG32 to check reproducible colours.

#include "scene_nodes_fixture.h"

#include "engine/scene/scene.h"

#include <cmath>
#include <cstdint>

namespace prepare_test {

using namespace tq::quelt;
using engine_test::SceneNodesTest;
using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;

// Geometry with a given element count that records what the preparation
// asks of it. The scene owns it through its particle list.
struct FakeSurface : DensityParticles {
    ~FakeSurface() override { ++destroyed(); }
    std::uint64_t onGetNumElements() const override { return elements; }
    void onFixIfNeeded() override { ++fixes; }
    void onPrepareOptimizedEmitter(Instance&) override { ++optimized; }
    void onPrecomputeAreas(Instance&) override { ++areas; }
    static int& destroyed()
    {
        static int count = 0;
        return count;
    }

    std::uint64_t elements = 0;
    int fixes = 0;
    int optimized = 0;
    int areas = 0;
};

// A disk (the geometry of suns and directional lights) that counts the
// finishing calls.
struct CountingDisk : DiskSurface {
    void onPrepareOptimizedEmitter(Instance&) override { ++optimized; }
    void onPrecomputeAreas(Instance&) override { ++areas; }
    int optimized = 0;
    int areas = 0;
};

// PCG32 as published (XSH-RR, srandom with the default seed), written out
// again so that the colours are checked against more than the engine's own
// generator.
inline float4 referenceColour(std::uint64_t stream)
{
    std::uint64_t state = 0;
    std::uint64_t const inc = (stream << 1u) | 1u;
    auto next = [&] {
        std::uint64_t const old = state;
        state = old * 6364136223846793005ULL + inc;
        auto const xs = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        auto const rot = static_cast<std::uint32_t>(old >> 59u);
        return (xs >> rot) | (xs << ((32u - rot) & 31u));
    };
    next();
    state += 0x853C49E6748FEA9BULL;
    next();
    float const below = std::nextafter(0x1p-32f, 0.f);
    float c[3];
    for (float& v : c)
        v = static_cast<float>(next()) * below * 0.85f + 0.025f;
    return float4{c[0], c[1], c[2], 0.f};
}

// A camera at a given place looking at a given point.
struct PlacedCamera : CameraThinLens {
    float3 onPosition() const override { return at; }
    float3 onViewPoint() const override { return target; }
    float3 at{0.f, 0.f, 0.f};
    float3 target{0.f, 0.f, 0.f};
};

inline Matrix4d translation(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

class PrepareScene : public SceneNodesTest {
protected:
    void SetUp() override
    {
        SceneNodesTest::SetUp();
        scene->createDefaultsIfNeeded();
        world = Node(sdk->world(true));
        ASSERT_FALSE(world.isNull());
    }

    static void addChild(Node parent, Node child)
    {
        parent.findInput("children").appendElement().set(child);
    }
    Node xform(char const* name, Node parent = Node())
    {
        Node x = make("xform", name);
        addChild(parent.isNull() ? world : parent, x);
        return x;
    }
    // The path of a new leaf of the type under `parent`.
    Path leafUnder(Node parent, char const* type, char const* name)
    {
        Node leaf = make(type, name);
        addChild(parent, leaf);
        tq::quelt_sdk::PathVector const paths = scene->sdkScene.pathsTo(leaf, false);
        EXPECT_EQ(paths.size(), 1u) << name;
        return paths.empty() ? Path() : paths[0];
    }

    FakeSurface* fake(std::uint64_t elements = 1, Bbox bounds = Bbox{{-1, -1, -1}, {1, 1, 1}})
    {
        auto* surface = new FakeSurface();
        surface->elements = elements;
        surface->bounds = bounds;
        register_(surface, scene->densityParticles);
        return surface;
    }
    CountingDisk* disk(Node node)
    {
        auto* surface = new CountingDisk();
        surface->node = node;
        register_(surface, scene->diskSurfaces);
        return surface;
    }
    template <class T, class L>
    void register_(T* surface, L& list)
    {
        surface->index = static_cast<std::uint32_t>(scene->intersectors.size);
        *scene->intersectors.add() = surface;
        *list.add() = surface;
    }

    // A material the scene owns from slot 10 on.
    template <class T>
    T* own(T* material)
    {
        *scene->materials.add() = material;
        return material;
    }
    Emitter* emitter(Node node = Node())
    {
        auto* e = own(new EmitterArea(node));
        e->flags |= isEmitter;
        return e;
    }
    EmitterDirectional* directional(Node node)
    {
        auto* e = own(new EmitterDirectional(node));
        e->flags |= isEmitter;
        return e;
    }

    Instance* place(Intersector& surface, Material const* material, Path path = Path(),
                    Matrix4d const& matrix = Matrix4d::identity(), Flags flags = instancePathVisible)
    {
        auto const index = static_cast<Index>(scene->instances.size);
        auto* instance = new Instance(index, path, path.isNull() ? index : path.hash(), surface, matrix,
                                      material != nullptr ? *material : scene->fallbackMaterial, ElementMaterials(),
                                      flags);
        instance->material = material;
        *scene->instances.add() = instance;
        scene->instancesByHash.set(instance->hash, instance);
        return instance;
    }

    bool prepare(UpdateFlags given = UpdateFlags{})
    {
        rebuild = false;
        return scene->prepareToRender(given, rebuild);
    }

    // Points the scene's camera at a camera standing `distance` from its
    // view point.
    void cameraAt(float distance)
    {
        placedCamera.at = float3{0.f, 0.f, 0.f};
        placedCamera.target = float3{0.f, distance, 0.f};
        scene->camera = &placedCamera;
    }

    PlacedCamera placedCamera;
    Node world;
    bool rebuild = false;
};

} // namespace prepare_test
