// The voronoi texture: cellular noise around the hit position (3D) or over
// the texture coordinate (2D), in one of four patterns (the nearest
// distance, the distance to the cell border, a voronoise blend or a
// watercolour), grey or with a random colour per cell. The raw colour is
// inverted, stretched, brightened and saturated as asked and limited to
// [min, max]; it answers as a value, a vector, a tilted normal or the
// standard texture outputs.
//
// The mode and the dimension are resolved once at Prep, so Eval compares no
// text. The grid and the cell functions run in single precision, the colour
// adjustment in double.

#include "core/math/tq_voronoi.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/cellular_support.h"
#include "nodes/textures/cellular_textures.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/model/texture3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using math::Mat3d;
using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt::float2;
using quelt::float3;
using quelt::Voronoi;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// The frequency is this over the scale: the default scale 0.25 gives 40
// cells per unit.
constexpr double kCellsPerScale = 10.0;
// A scale of exactly 0 has no reciprocal; it stands for this frequency.
constexpr double kZeroScaleFrequency = 1e20;
// The single-precision third of the raw average, the double one of outValue.
constexpr float kThirdF = 0.33333334f;
constexpr double kThird = 1.0 / 3.0;
// Rec. 709 luminance weights of the saturation adjustment.
constexpr double kLumaR = 0.2125, kLumaG = 0.7154, kLumaB = 0.0721;
// The grey value's band picks the axis the tilted normal leans along.
constexpr double kLowBand = 0.33, kHighBand = 0.66;

enum ModeKind : std::int32_t { kClosest = 0, kEdge = 1, kVoronoise = 2, kWatercolor = 3 };

struct VoronoiData {
    quelt_sdk::Texture3D texture;
    InputInfo<String> dimension{String("dimension")};
    InputInfo<String> mode{String("mode")};
    InputInfo<double> scale{String("scale")};
    InputInfo<double> jitter{String("jitter")};
    InputInfo<double> smoothness{String("smoothness")};
    InputInfo<double> deviation{String("deviation")};
    InputInfo<bool> chromatic{String("chromatic")};
    InputInfo<bool> invert{String("invert")};
    InputInfo<double> saturation{String("saturation")};
    InputInfo<double> brightness{String("brightness")};
    InputInfo<double> contrast{String("contrast")};
    InputInfo<double> min{String("min")};
    InputInfo<double> max{String("max")};
    InputInfo<Mat3d> tangentFrame{String("tangentFrame")};
    OutputInfo outNormal{String("outNormal")};
    OutputInfo outValue{String("outValue")};
    OutputInfo outVector{String("outVector")};
    OutputInfo outVectorInv{String("outVectorInv")};
    std::int32_t is3D = 0;
    std::int32_t modeKind = kClosest;
    cellular::SolidMapping mapping;
};

// The raw colour of the chosen pattern; grey patterns give (v, v, v).
template <class Point>
float3 rawColour(Point p, std::int32_t modeKind, bool chromatic, float jitter, float smoothness)
{
    if (chromatic) {
        switch (modeKind) {
        case kVoronoise:
            return Voronoi::VoronoiseColor(p, jitter, smoothness);
        case kWatercolor:
            if constexpr (sizeof(Point) == sizeof(float2))
                // No 2D watercolour colour: the plane z = 0 of the solid one.
                return Voronoi::AquarelaColor(float3{p.x, p.y, 0.0f}, jitter, smoothness);
            else
                return Voronoi::AquarelaColor(p, jitter, smoothness);
        default:
            // The border pattern colours its cells as the nearest one does.
            return Voronoi::ColorToClosest(p, jitter);
        }
    }
    float v = 0.0f;
    switch (modeKind) {
    case kEdge:
        v = Voronoi::DistanceToEdge(p, jitter);
        break;
    case kVoronoise:
        v = Voronoi::Voronoise(p, jitter, smoothness);
        break;
    case kWatercolor:
        v = Voronoi::Aquarela(p, jitter, smoothness);
        break;
    default:
        v = Voronoi::DistanceToClosest(p, jitter);
        break;
    }
    return float3{v, v, v};
}

// The pattern's colour at the context, before adjustment.
struct Pattern {
    float3 raw;
    bool chromatic;
};

Pattern patternAt(EvalCtx* ctx, VoronoiData const& d)
{
    double const scale = readInput(d.scale, ctx);
    auto const jitter = static_cast<float>(readInput(d.jitter, ctx));
    auto const smoothness = static_cast<float>(readInput(d.smoothness, ctx));
    bool const chromatic = readInput(d.chromatic, ctx);
    double const f = scale == 0.0 ? kZeroScaleFrequency : kCellsPerScale / scale;
    if (d.is3D) {
        Vec3d const p = d.mapping.point(ctx, d.texture);
        float3 const cell{static_cast<float>(f * p[0]), static_cast<float>(f * p[1]), static_cast<float>(f * p[2])};
        return Pattern{rawColour(cell, d.modeKind, chromatic, jitter, smoothness), chromatic};
    }
    Vec2d const uv = readInput(d.texture.uvCoord, ctx);
    float2 const cell{static_cast<float>(uv[0] * f), static_cast<float>(uv[1] * f)};
    return Pattern{rawColour(cell, d.modeKind, chromatic, jitter, smoothness), chromatic};
}

// The adjusted colour (not limited to [0, 1]) and the raw average, which the
// standard outputs take as alpha.
struct Shade {
    double r, g, b, a;
};

double unitClamp(double v)
{
    return std::min(1.0, std::max(0.0, v));
}

Shade adjust(EvalCtx* ctx, VoronoiData const& d, float3 raw)
{
    bool const invert = readInput(d.invert, ctx);
    double const s = readInput(d.saturation, ctx);
    double const brightness = readInput(d.brightness, ctx);
    double const contrastIn = readInput(d.contrast, ctx);
    double const lo = readInput(d.min, ctx);
    double const hi = readInput(d.max, ctx);

    float const average = ((raw.x + raw.z) + raw.y) * kThirdF;
    double r = raw.x, g = raw.y, b = raw.z, a = average;
    if (invert) {
        r = 1.0 - r;
        g = 1.0 - g;
        b = 1.0 - b;
        a = 1.0 - a;
    }
    // Cubed, the adjustments act gently near 0. Contrast stretches about
    // 0.5: the factor 1 + k here, the offset -k/2 with the brightness.
    double const k = contrastIn * contrastIn * contrastIn;
    double const offset = brightness * brightness * brightness - 0.5 * k;
    r *= 1.0 + k;
    g *= 1.0 + k;
    b *= 1.0 + k;
    // Saturation mixes each channel with the luminance, so grey stays grey.
    double const luma = kLumaR * r + kLumaG * g + kLumaB * b;
    auto limit = [&](double channel) { return std::min(hi, std::max(lo, (1.0 + s) * channel - s * luma + offset)); };
    return Shade{limit(r), limit(g), limit(b), a};
}

// The normal tilted by the shade: a grey value leans along x, y or z by its
// band, a colour along its own channels; x and y map from [0, 1] to
// [-1, 1]. `deviation` blends between the frame normal (0) and the lean (1).
Vec3d tiltedNormal(EvalCtx* ctx, VoronoiData const& d, Shade const& shade, bool chromatic)
{
    double const dev = readInput(d.deviation, ctx);
    Mat3d const frame = readInput(d.tangentFrame, ctx);
    double const r = unitClamp(shade.r);
    double x = 0.0, y = 0.0, z = 0.0;
    if (chromatic) {
        x = r;
        y = unitClamp(shade.g);
        z = unitClamp(shade.b);
    } else if (r <= kLowBand) {
        x = r;
    } else if (r <= kHighBand) {
        y = r;
    } else {
        z = r;
    }
    double const ex = 2.0 * x - 1.0, ey = 2.0 * y - 1.0, ez = z;
    double const length = std::sqrt(ex * ex + ey * ey + ez * ez);
    // A colour of (0.5, 0.5, 0) leans nowhere: the frame's own normal.
    if (length == 0.0)
        return cellular::frameNormal(frame);
    return cellular::inFrame(frame, dev * ex / length, dev * ey / length, dev * ez / length + (1.0 - dev));
}

bool initVoronoi(INode* node, void** data)
{
    VoronoiData* const d = initRecord<VoronoiData>(node, data);
    return d && bindTexture3D(node, d->texture) &&
           bindInputs(node, d->dimension, d->mode, d->scale, d->jitter, d->smoothness, d->deviation, d->chromatic,
                      d->invert, d->saturation, d->brightness, d->contrast, d->min, d->max, d->tangentFrame) &&
           bindOutputs(node, d->outNormal, d->outValue, d->outVector, d->outVectorInv);
}

bool prepVoronoi(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto& d = *static_cast<VoronoiData*>(data);
    if (!prepTexture3D(d.texture) ||
        !prepInputs(d.dimension, d.mode, d.scale, d.jitter, d.smoothness, d.deviation, d.chromatic, d.invert,
                    d.saturation, d.brightness, d.contrast, d.min, d.max, d.tangentFrame))
        return false;
    d.is3D = cellular::names(d.dimension, "3D") ? 1 : 0;
    d.modeKind = cellular::names(d.mode, "edge")        ? kEdge
                 : cellular::names(d.mode, "voronoise")  ? kVoronoise
                 : cellular::names(d.mode, "watercolor") ? kWatercolor
                                                          : kClosest;
    d.mapping.prep(d.texture);
    return true;
}

bool evalVoronoi(EvalCtx* ctx, void* out)
{
    VoronoiData const* const d = evalRecord<VoronoiData>(ctx);
    if (!d)
        return false;
    bool const own = asks(ctx, d->outValue) || asks(ctx, d->outVector) || asks(ctx, d->outVectorInv) ||
                     asks(ctx, d->outNormal);
    if (own && !out)
        return false;
    Pattern const pattern = patternAt(ctx, *d);
    Shade const shade = adjust(ctx, *d, pattern.raw);
    if (asks(ctx, d->outValue))
        return answer(out, (shade.g + shade.r + shade.b) * kThird);
    if (asks(ctx, d->outVector))
        return answer(out, Vec3d{shade.r, shade.g, shade.b});
    if (asks(ctx, d->outVectorInv))
        return answer(out, Vec3d{1.0 - shade.r, 1.0 - shade.g, 1.0 - shade.b});
    if (asks(ctx, d->outNormal))
        return answer(out, tiltedNormal(ctx, *d, shade, pattern.chromatic));
    Rgbad const colour{{unitClamp(shade.r), unitClamp(shade.g), unitClamp(shade.b), unitClamp(shade.a)}};
    return quelt_sdk::evalTexture(ctx, out, d->texture, colour);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool voronoiInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initVoronoi(node, data);
}

extern "C" TQ_API bool voronoiPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepVoronoi(node, data);
}

extern "C" TQ_API bool voronoiEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalVoronoi(ctx, out);
}

extern "C" TQ_API bool voronoiFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::VoronoiData>(data);
}
