// The normal and albedo guides the film hands its denoiser. A sample's values
// are spread along the chain of first children, each vertex keeping the
// share that its continuation's roughness leaves it, so that a sample seen
// through a mirror or a pane of glass records mostly the surface beyond.

#include "engine/solvers/tiki.h"

#include "engine/base/material.h"
#include "engine/colour/colour_conversion.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Continuations up to this smoothness (0.4 in single precision, minus one
// step) are rough: the vertex keeps everything.
constexpr float kRoughGuide = 0.39999998f;
// Above it a vertex keeps (1 - s) / 0.6 of what remains.
constexpr float kGuideShare = 1.6666666f;
// Sub-pixels per pixel side.
constexpr unsigned kSubPixels = 2;

struct Guide {
    float3 normal{0.f, 0.f, 0.f};
    float3 albedo{1.f, 1.f, 1.f};
};

Guide guideOf(ImportanceNode const& v, SpectralConversion::VectorizedData const& set)
{
    Guide g;
    if (v.materialContext != nullptr)
        g.normal = v.materialContext->frame.normal;
    SpecF a;
    if (v.material != nullptr && v.materialContext != nullptr && v.material->onAlbedo(a, *v.materialContext)) {
        Xyz xyz{0.f, 0.f, 0.f};
        for (unsigned k = 0; k < 8; ++k) {
            xyz.x += a.v[k] * set.cieX[k];
            xyz.y += a.v[k] * set.cieY[k];
            xyz.z += a.v[k] * set.cieZ[k];
        }
        Rgb const rgb = ColorConversion::XyzToRgb(xyz);
        g.albedo = float3{rgb.r, rgb.g, rgb.b};
    }
    return g;
}

void accumulate(float3& n, float3& a, Guide const& g, float t) noexcept
{
    n.x += t * g.normal.x;
    n.y += t * g.normal.y;
    n.z += t * g.normal.z;
    a.x += t * g.albedo.x;
    a.y += t * g.albedo.y;
    a.z += t * g.albedo.z;
}

} // namespace

void Tiki::updateNormalAndAlbedo(ImportanceTree const& tree, SpectralConversion::VectorizedData const& wavelengths,
                                 uint2 pixel, float2 jitter)
{
    if (tree.count < 2)
        return;
    ImportanceNode const& root = tree.nodes.data[0];
    if (root.childCount != 1)
        return;
    ImportanceNode const* v = &tree.nodes.data[root.children[0]];
    if ((v->flags & nodeEnvironment) != 0)
        return;

    Guide current = guideOf(*v, wavelengths);
    float r = 1.f;
    float3 n{0.f, 0.f, 0.f};
    float3 a{0.f, 0.f, 0.f};
    while (v->childCount == 1) {
        ImportanceNode const& w = tree.nodes.data[v->children[0]];
        float const s = w.branch.smoothness;
        if (s == NodeBranch::kPassThrough) {
            v = &w;
            continue;
        }
        if (s <= kRoughGuide) {
            accumulate(n, a, current, r);
            break;
        }
        float const t = (kGuideShare - kGuideShare * s) * r;
        accumulate(n, a, current, t);
        if ((w.flags & nodeEnvironment) != 0 || w.kind == nodeMedium)
            break;
        r -= t;
        v = &w;
        current = guideOf(w, wavelengths);
    }

    auto& sums = film.buffers.production;
    unsigned const col = kSubPixels * pixel.x + unsigned(std::trunc(float(kSubPixels) * jitter.x));
    unsigned const row = kSubPixels * pixel.y + unsigned(std::trunc(float(kSubPixels) * jitter.y));
    if (col >= sums.normalSums.width || row >= sums.normalSums.height || col >= sums.albedoSums.width ||
        row >= sums.albedoSums.height)
        return;
    float4& ns = sums.normalSums(col, row);
    ns.x += n.x;
    ns.y += n.y;
    ns.z += n.z;
    ns.w += 1.f;
    float3& as = sums.albedoSums(col, row);
    as.x += a.x;
    as.y += a.y;
    as.z += a.z;
}

} // namespace tq::quelt
