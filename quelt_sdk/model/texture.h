#pragma once

// The texture part of a texture node's data: the "uvCoord" input and the
// sixteen standard texture outputs every texture type answers from one
// colour. Plain texture types keep it as their whole node data, the others
// begin their record with it (a 3D texture through Texture3D), so node
// libraries built apart read it: the records keep their order.

#include "core/math/tq_math.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"

namespace tq::quelt_sdk {

struct Texture {
    InputInfo<math::Vec2d> uvCoord{String("uvCoord")};
    OutputInfo outColor{String("outColor")};
    OutputInfo outColorInv{String("outColorInv")};
    OutputInfo outAlpha{String("outAlpha")};
    OutputInfo outAlphaInv{String("outAlphaInv")};
    OutputInfo outAverage{String("outAverage")};
    OutputInfo outAverageInv{String("outAverageInv")};
    OutputInfo outMin{String("outMin")};
    OutputInfo outMax{String("outMax")};
    OutputInfo outR{String("outR")};
    OutputInfo outG{String("outG")};
    OutputInfo outB{String("outB")};
    OutputInfo outA{String("outA")};
    OutputInfo outRInv{String("outRInv")};
    OutputInfo outGInv{String("outGInv")};
    OutputInfo outBInv{String("outBInv")};
    OutputInfo outAInv{String("outAInv")};
};

// The sixteen output records in their declared order, the order they bind in.
inline constexpr OutputInfo Texture::* kTextureOutputs[] = {
    &Texture::outColor, &Texture::outColorInv, &Texture::outAlpha, &Texture::outAlphaInv,
    &Texture::outAverage, &Texture::outAverageInv, &Texture::outMin, &Texture::outMax,
    &Texture::outR, &Texture::outG, &Texture::outB, &Texture::outA,
    &Texture::outRInv, &Texture::outGInv, &Texture::outBInv, &Texture::outAInv};

// Writes the standard output the context asks for, derived from `rgba`:
// the colour, its alpha, the mean, minimum and maximum of its red, green and
// blue, single channels, and the inverse (1 - x) of each, alpha included
// and nothing clamped. Colours are four doubles, the rest one. False, with
// nothing written, without a context, for an output that is none of the
// texture's bound outputs, and with a null `out`.
TQ_API bool evalTexture(EvalCtx* ctx, void* out, Texture const& texture, math::Rgbad rgba);

} // namespace tq::quelt_sdk
