// The flakes texture: small round flakes scattered over a surface, as in a
// metallic paint. Every grid cell holds one candidate flake with a random
// centre, radius, priority and tilt; where flakes cover the point the one of
// lowest priority wins, tilting the normal and giving alpha 1. Elsewhere the
// normal is the surface's own and alpha is 0.
//
// The tilt is either cell noise (a random direction in the upper half
// space, blended towards the normal) or drawn from a von Mises-Fisher
// distribution around the normal, whose concentration falls with the
// deviation.

#include "core/math/tq_voronoi.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/cellular_support.h"
#include "nodes/textures/cellular_textures.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/model/texture3d.h"

#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using math::Mat3d;
using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt::CellRandom;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// A flake's radius is at most the size over this, in the grid's units.
constexpr double kCellsPerSize = 5000.0;
// Smaller sizes (zero and negative ones too) count as this one.
constexpr double kMinSize = 0.0001;
// The concentration: kPeak at deviation 0, falling as (1 - kDrop dev^¼)^16,
// never below kFloor.
constexpr float kPeakConcentration = 500000.0f;
constexpr float kConcentrationDrop = 0.6f;
constexpr float kConcentrationFloor = 0.25f;
// 2π / 2^32: a 32-bit number as an azimuth.
constexpr float kAzimuthScale = 1.462918e-09f;

struct FlakesData {
    quelt_sdk::Texture3D texture;
    InputInfo<String> dimension{String("dimension")};
    InputInfo<String> distribution{String("distribution")};
    InputInfo<double> size{String("size")};
    InputInfo<double> density{String("density")};
    InputInfo<double> variation{String("variation")};
    InputInfo<double> deviation{String("deviation")};
    InputInfo<Mat3d> tangentFrame{String("tangentFrame")};
    cellular::CoverOutputs outputs;
    std::int32_t is3D = 1;
    std::int32_t isVonMisesFisher = 0;
    cellular::SolidMapping mapping;
};

// The flake that covers the point: its cell's coordinates.
struct Flake {
    bool found = false;
    std::uint32_t cell[3] = {};
};

// The seed of a cell's placement: where its flake is, how large, and its
// priority (and, for von Mises-Fisher, its tilt).
template <int N>
std::uint32_t placementSeed(std::uint32_t const* c)
{
    if constexpr (N == 2)
        return CellRandom::seed(c[0], c[1]);
    else
        return CellRandom::seed(c[0], c[1], c[2]);
}

// The flake of lowest priority among those of the 3 × 3 (× 3) cells around
// the grid point that cover it; of equal priorities the first visited stays.
// A cell's numbers beyond its priority are drawn only when it can still win.
template <int N>
Flake searchFlakes(float const* c, float r2, double variation)
{
    std::uint32_t cell[N];
    float d[N];
    for (int k = 0; k < N; ++k) {
        float const floored = std::floor(c[k]);
        cell[k] = CellRandom::coordinate(floored);
        d[k] = floored - c[k];
    }
    Flake flake;
    float best = 1.0f;
    int const zReach = N == 3 ? 1 : 0;
    for (int dz = -zReach; dz <= zReach; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int const delta[3] = {dx, dy, dz};
                std::uint32_t at[3] = {};
                for (int k = 0; k < N; ++k)
                    at[k] = cell[k] + static_cast<std::uint32_t>(delta[k]);
                CellRandom r(placementSeed<N>(at));
                // 3D draws the priority first, 2D after the centre.
                float centre[N];
                float priority;
                if constexpr (N == 3) {
                    priority = r.nextUnit();
                    if (!(priority < best))
                        continue;
                    for (float& x : centre)
                        x = r.nextUnit();
                } else {
                    for (float& x : centre)
                        x = r.nextUnit();
                    priority = r.nextUnit();
                    if (!(priority < best))
                        continue;
                }
                float const spread = r.nextUnit();
                float dist2 = 0.0f;
                for (int k = 0; k < N; ++k) {
                    float const e = centre[k] + (static_cast<float>(delta[k]) + d[k]);
                    dist2 += e * e;
                }
                auto const threshold = static_cast<float>((1.0 - double(spread) * variation) * double(r2));
                if (dist2 < threshold) {
                    best = priority;
                    flake.found = true;
                    for (int k = 0; k < N; ++k)
                        flake.cell[k] = at[k];
                }
            }
    return flake;
}

// A tilt drawn from the von Mises-Fisher distribution around the normal:
// the cosine by inverting its distribution, the azimuth uniform.
Vec3d vonMisesFisherTilt(std::uint32_t placement, double deviation)
{
    CellRandom r(placement);
    float const u = r.nextUnit();
    std::uint32_t const v = r.next();
    float const k = flakeConcentration(deviation);
    float const w = 1.0f + std::log(std::exp(-2.0f * k) * (1.0f - u) + u) / k;
    float const sine2 = 1.0f - w * w;
    float const sine = sine2 > 0.0f ? std::sqrt(sine2) : 0.0f;
    auto const phi = static_cast<double>(static_cast<float>(v) * kAzimuthScale);
    return Vec3d{std::cos(phi) * sine, std::sin(phi) * sine, double(w)};
}

// A random direction of the upper half space, blended towards the normal:
// not normalised, so deviation 0 is the normal itself.
Vec3d cellNoiseTilt(std::uint32_t seed, double deviation)
{
    CellRandom r(seed);
    double const a = CellRandom::signedUnit(r.next());
    double const b = CellRandom::signedUnit(r.next());
    double const c = r.nextUnit();
    double const length = std::sqrt(a * a + b * b + c * c);
    return Vec3d{deviation * a / length, deviation * b / length, deviation * c / length + (1.0 - deviation)};
}

Vec3d tiltOf(FlakesData const& d, Flake const& flake, double deviation)
{
    std::uint32_t const* c = flake.cell;
    if (d.isVonMisesFisher)
        return vonMisesFisherTilt(d.is3D ? placementSeed<3>(c) : placementSeed<2>(c), deviation);
    // The cell-noise tilt has seeds of its own: in 3D a second salt, in 2D
    // the 3D placement seed of the plane z = 1.
    std::uint32_t const seed = d.is3D ? CellRandom::seed(c[0], c[1], c[2], CellRandom::kTiltSalt)
                                      : CellRandom::seed(c[0], c[1], 1u);
    return cellNoiseTilt(seed, deviation);
}

bool answerFlake(EvalCtx* ctx, FlakesData const& d, Flake const& flake, double deviation, void* out)
{
    cellular::CoverOutputs const& o = d.outputs;
    if (o.askedBy(ctx) && !out)
        return false;
    // Without a flake the standard outputs read black, alpha 1 stays on the
    // inverse colour.
    if (!flake.found)
        return cellular::answerUncovered(ctx, out, d.texture, o, d.tangentFrame, 1.0, Rgbad{{0.0, 0.0, 0.0, 1.0}});
    Vec3d const n = tiltOf(d, flake, deviation);
    if (asks(ctx, o.outNormal)) {
        Mat3d const frame = readInput(d.tangentFrame, ctx);
        return answer(out, cellular::inFrame(frame, n[0], n[1], n[2]));
    }
    if (asks(ctx, o.outColor))
        return answer(out, Rgbad{{n[0], n[1], n[2], 1.0}});
    if (asks(ctx, o.outColorInv))
        return answer(out, Rgbad{{1.0 - n[0], 1.0 - n[1], 1.0 - n[2], 1.0}});
    if (asks(ctx, o.outAlpha))
        return answer(out, 1.0);
    if (asks(ctx, o.outAlphaInv))
        return answer(out, 0.0);
    return quelt_sdk::evalTexture(ctx, out, d.texture, Rgbad{{n[0], n[1], n[2], 1.0}});
}

bool initFlakes(INode* node, void** data)
{
    FlakesData* const d = initRecord<FlakesData>(node, data);
    return d && bindTexture3D(node, d->texture) &&
           bindInputs(node, d->dimension, d->distribution, d->size, d->density, d->variation, d->deviation,
                      d->tangentFrame) &&
           d->outputs.bind(node);
}

bool prepFlakes(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto& d = *static_cast<FlakesData*>(data);
    if (!prepTexture3D(d.texture) ||
        !prepInputs(d.dimension, d.distribution, d.size, d.density, d.variation, d.deviation, d.tangentFrame))
        return false;
    d.is3D = cellular::names(d.dimension, "3D") ? 1 : 0;
    d.isVonMisesFisher = cellular::names(d.distribution, "vonMisesFisher") ? 1 : 0;
    d.mapping.prep(d.texture);
    return true;
}

bool evalFlakes(EvalCtx* ctx, void* out)
{
    FlakesData const* const d = evalRecord<FlakesData>(ctx);
    if (!d)
        return false;
    double size = readInput(d->size, ctx);
    double const density = readInput(d->density, ctx);
    double const variation = readInput(d->variation, ctx);
    double const deviation = readInput(d->deviation, ctx);
    if (size < kMinSize)
        size = kMinSize;
    // Denser flakes come in smaller cells, each flake's radius a part of its
    // cell: the largest radius stays the size over kCellsPerSize.
    double const f = kCellsPerSize * density / size;
    auto const r2 = static_cast<float>(density * density);
    Flake flake;
    if (d->is3D) {
        Vec3d const p = d->mapping.point(ctx, d->texture);
        float const c[3] = {static_cast<float>(f * p[0]), static_cast<float>(f * p[1]), static_cast<float>(f * p[2])};
        flake = searchFlakes<3>(c, r2, variation);
    } else {
        Vec2d const uv = readInput(d->texture.uvCoord, ctx);
        float const c[2] = {static_cast<float>(uv[0] * f), static_cast<float>(uv[1] * f)};
        flake = searchFlakes<2>(c, r2, variation);
    }
    return answerFlake(ctx, *d, flake, deviation, out);
}

} // namespace

float flakeConcentration(double deviation) noexcept
{
    double const root = std::sqrt(std::sqrt(deviation));
    auto b = static_cast<float>(1.0 - double(kConcentrationDrop) * root);
    for (int i = 0; i < 4; ++i)
        b *= b;
    return kPeakConcentration * b + kConcentrationFloor;
}

} // namespace tq::nodes

extern "C" TQ_API bool flakesInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initFlakes(node, data);
}

extern "C" TQ_API bool flakesPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepFlakes(node, data);
}

extern "C" TQ_API bool flakesEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalFlakes(ctx, out);
}

extern "C" TQ_API bool flakesFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::FlakesData>(data);
}
