// The noise texture: fractal Brownian motion of simplex noise at the
// shading point, taken into the texture's space and moved through its
// transform as the spatial projections take it, then mapped from its
// natural [-1, 1] by the range and offset. The texture coordinate and the
// projection kind play no part.

#include "core/math/tq_simplex_noise.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/procedural_textures.h"
#include "nodes/values/answer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using math::Rgbad;
using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// Features are 1/5 of the scale across; a scale of 0 (or not a number)
// makes them vanishingly small instead of dividing by zero.
constexpr double kFrequencyPerScale = 5.0;
constexpr double kZeroScaleFrequency = 1e21;
// The noise lattice is indexed by 32-bit integers of the skewed point,
// whose coordinates reach twice the largest input; inputs beyond this
// bound (or not finite) have no lattice cell, and such an octave adds 0,
// the value noise takes at every lattice point. Single precision has no
// fraction left there anyway, so no pattern is lost.
constexpr float kLatticeReach = 536870912.0f; // 2^29
// The octaves a lookup sums at most. The definition offers 1 to 10, but a
// file may hold any count, and 4,294,967,295 octaves took minutes a lookup:
// the render hung. At the default lacunarity of 2 the 64th octave is 2^63
// times finer than the first, past the lattice (and single precision) from
// any scale the definition allows, so no pattern is lost by stopping there.
constexpr std::uint32_t kMaxOctaves = 64;

float octaveNoise(float x, float y, float z) noexcept
{
    if (!(std::fabs(x) < kLatticeReach && std::fabs(y) < kLatticeReach && std::fabs(z) < kLatticeReach))
        return 0.0f;
    return quelt::SimplexNoise::Noise(x, y, z);
}

// The octaves' weighted mean, in single precision; 0 without any octave or
// weight.
float fractal(Vec3d const& p, double frequency, double amplitude, double lacunarity, double persistence,
              std::uint32_t octaves) noexcept
{
    float const px = static_cast<float>(p.x());
    float const py = static_cast<float>(p.y());
    float const pz = static_cast<float>(p.z());
    float f = static_cast<float>(frequency);
    float a = static_cast<float>(amplitude);
    float const lac = static_cast<float>(lacunarity);
    float const pers = static_cast<float>(persistence);
    float sum = 0.0f;
    float norm = 0.0f;
    for (std::uint32_t i = 0; i < octaves; ++i) {
        sum += octaveNoise(f * px, f * py, f * pz) * a;
        norm += a;
        f *= lac;
        a *= pers;
    }
    return norm != 0.0f ? sum / norm : 0.0f;
}

bool initNoise(INode* node, void** data)
{
    NoiseTexture* const texture = initRecord<NoiseTexture>(node, data);
    return texture && bindTexture3D(node, *texture) &&
           bindInputs(node, texture->scale, texture->octaves, texture->amplitude, texture->lacunarity,
                      texture->persistence, texture->range, texture->offset) &&
           bindOutputs(node, texture->outValue, texture->outVector, texture->outVectorInv);
}

bool prepNoise(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    NoiseTexture& texture = *static_cast<NoiseTexture*>(data);
    if (!prepTexture3D(texture) || !prepInputs(texture.scale, texture.octaves, texture.amplitude,
                                               texture.lacunarity, texture.persistence, texture.range,
                                               texture.offset))
        return false;
    texture.xformSplit.prep(texture);
    return true;
}

bool evalNoise(EvalCtx* ctx, void* out)
{
    NoiseTexture const* const texture = evalRecord<NoiseTexture>(ctx);
    if (!texture)
        return false;
    double const scale = readInput(texture->scale, ctx);
    unsigned long long const octaves = readInput(texture->octaves, ctx);
    double const amplitude = readInput(texture->amplitude, ctx);
    double const lacunarity = readInput(texture->lacunarity, ctx);
    double const persistence = readInput(texture->persistence, ctx);
    double const range = readInput(texture->range, ctx);
    double const offset = readInput(texture->offset, ctx);

    double const frequency = scale == 0.0 || std::isnan(scale) ? kZeroScaleFrequency : kFrequencyPerScale / scale;
    double value = 0.0;
    if (amplitude != 0.0) {
        Vec3d const p = quelt_sdk::impl::projectedPoint(ctx, *texture, texture->xformSplit.get());
        value = fractal(p, frequency, amplitude, lacunarity, persistence,
                        static_cast<std::uint32_t>(std::min<unsigned long long>(octaves, kMaxOctaves)));
    }
    // The amplitude weighs the first octave, which the mean cancels, and
    // scales the mean once more here.
    double const result = ((2.0 * offset - 1.0) + value * amplitude) * 2.0 * range;

    if (asks(ctx, texture->outValue))
        return answer(out, result);
    if (asks(ctx, texture->outVector))
        return answer(out, Vec3d{result, result, result});
    if (asks(ctx, texture->outVectorInv))
        return answer(out, Vec3d{1.0 - result, 1.0 - result, 1.0 - result});
    double const c = std::isnan(result) ? 0.0 : std::clamp(result, 0.0, 1.0);
    return quelt_sdk::evalTexture(ctx, out, *texture, Rgbad{c, c, c, c});
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool noiseInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initNoise(node, data);
}

extern "C" TQ_API bool noisePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepNoise(node, data);
}

extern "C" TQ_API bool noiseEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalNoise(ctx, out);
}

extern "C" TQ_API bool noiseFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::NoiseTexture>(data);
}
