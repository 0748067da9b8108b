#pragma once

// Building blocks of the benchmarks that fill an SDK scene by hand: buffers
// over host vectors, a node's first step, children, and the unit quad mesh
// they all instance. Every type used here comes from the core node
// definitions.

#include "quelt_sdk/handles/quelt_scene.h"

#include <string>
#include <vector>

namespace bench {

// A buffer over `values`, which must outlive the scene's use of it.
template <class T>
tq::BufRef bufferOf(std::vector<T> const& values, tq::DataType type)
{
    tq::BufRef buffer;
    buffer.ptr = const_cast<T*>(values.data());
    buffer.type = type;
    buffer.count = values.size();
    return buffer;
}

inline tq::quelt_sdk::Input firstStep(tq::quelt_sdk::Node node)
{
    tq::quelt_sdk::Input steps = node.input(tq::String("steps"));
    return steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
}

inline void addChild(tq::quelt_sdk::Node parent, tq::quelt_sdk::Node child)
{
    parent.input(tq::String("children")).appendElement().set(child);
}

// A unit quad in z = 0 facing +z, one polygon with its normals.
inline tq::quelt_sdk::Node makeQuadMesh(tq::quelt_sdk::Scene sdk, std::string const& name)
{
    using namespace tq::math;
    tq::quelt_sdk::Node mesh = sdk.createNode(tq::String("mesh"), tq::String(name.c_str()), tq::String());
    static std::vector<Vec4u> const polygons = {Vec4u{{0, 1, 2, 3}}};
    static std::vector<Pos3f> const points = {Pos3f{{0, 0, 0}}, Pos3f{{1, 0, 0}}, Pos3f{{1, 1, 0}},
                                              Pos3f{{0, 1, 0}}};
    static std::vector<Vec3f> const normals(4, Vec3f{{0, 0, 1}});
    mesh.input(tq::String("polygons")).set(bufferOf(polygons, tq::DataType::Vec4u));
    tq::quelt_sdk::Input step = firstStep(mesh);
    step.input(tq::String("points")).set(bufferOf(points, tq::DataType::Pos3f));
    step.input(tq::String("normals")).set(bufferOf(normals, tq::DataType::Vec3f));
    return mesh;
}

} // namespace bench
