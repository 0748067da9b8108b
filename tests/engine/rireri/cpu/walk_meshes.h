#pragma once

// What the tests of a random walk's steps share: closed meshes in the
// polygon form the scene kit's "mesh" node takes (quads, a triangle
// repeating its last index), a walk's medium and the walked instance's own
// query of a step.

#include "core/containers/quelt_small_types.h"
#include "engine/base/material_records.h"
#include "engine/rireri/cpu/rirericpu_walk_query.h"

#include <cstdint>
#include <vector>

namespace walk_meshes {

// A cube around `c`, half side `h`: six quads, or as triangles each quad
// split in two.
inline void cube(std::vector<tq::quelt::float3>& points, std::vector<std::uint32_t>& quads, tq::quelt::float3 c,
                 float h, bool triangles = false)
{
    for (int k = 0; k < 8; ++k)
        points.push_back({c.x + ((k & 1) ? h : -h), c.y + ((k & 2) ? h : -h), c.z + ((k & 4) ? h : -h)});
    std::vector<std::uint32_t> const faces = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    if (!triangles) {
        quads = faces;
        return;
    }
    for (std::size_t f = 0; f < faces.size(); f += 4) {
        std::uint32_t const a = faces[f], b = faces[f + 1], q = faces[f + 2], d = faces[f + 3];
        quads.insert(quads.end(), {a, b, q, q, a, q, d, d});
    }
}

// A random walk's medium inside `instance`, with one extinction at every
// wavelength.
inline tq::quelt::NestedMedium walkIn(tq::quelt::Instance const* instance, float extinction = 0.f,
                                      std::uint16_t flags = tq::quelt::NestedMedium::used |
                                                            tq::quelt::NestedMedium::hasIor |
                                                            tq::quelt::NestedMedium::absorbing |
                                                            tq::quelt::NestedMedium::scatters |
                                                            tq::quelt::NestedMedium::subsurface)
{
    tq::quelt::NestedMedium m{};
    m.instance = instance;
    m.flags = flags;
    for (float& s : m.extinction.v)
        s = extinction;
    return m;
}

// The walked instance's own answer to `r`, as the ray-tracing stage asks for
// it.
inline RTCRayHit traceWalk(tq::quelt::Instance const& instance, RTCRayHit r)
{
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.context = &context;
    tq::quelt::rireri::cpu::impl::intersectWalkedInstance(instance, r, arguments);
    return r;
}

} // namespace walk_meshes
