// The shared tail of every texture Eval: one colour answers whichever of the
// sixteen standard outputs was asked for.

#include "quelt_sdk/model/texture.h"

#include "quelt_sdk/interfaces/evalctx.h"

#include <algorithm>

namespace tq::quelt_sdk {

namespace {

// The double nearest one third, multiplied in: the mean is (r + g + b) times
// it, not a division by three, so both averages round the same way.
constexpr double kOneThird = 1.0 / 3.0;

} // namespace

bool evalTexture(EvalCtx* ctx, void* out, Texture const& texture, math::Rgbad rgba)
{
    // An unbound record holds a null output, which must never match.
    interfaces::IOutput const* const asked = ctx ? ctx->output : nullptr;
    if (!asked)
        return false;
    double const r = rgba.r(), g = rgba.g(), b = rgba.b(), a = rgba.a();
    auto const colour = [out](math::Rgbad value) {
        if (!out)
            return false;
        *static_cast<math::Rgbad*>(out) = value;
        return true;
    };
    auto const real = [out](double value) {
        if (!out)
            return false;
        *static_cast<double*>(out) = value;
        return true;
    };

    if (asked == texture.outColor.output)
        return colour(rgba);
    if (asked == texture.outAlpha.output)
        return real(a);
    if (asked == texture.outAverage.output)
        return real((r + g + b) * kOneThird);
    if (asked == texture.outColorInv.output)
        return colour(math::Rgbad{1.0 - r, 1.0 - g, 1.0 - b, 1.0 - a});
    if (asked == texture.outAlphaInv.output)
        return real(1.0 - a);
    if (asked == texture.outAverageInv.output)
        return real((r + g + b) * -kOneThird + 1.0);
    if (asked == texture.outR.output)
        return real(r);
    if (asked == texture.outG.output)
        return real(g);
    if (asked == texture.outB.output)
        return real(b);
    if (asked == texture.outA.output)
        return real(a);
    if (asked == texture.outRInv.output)
        return real(1.0 - r);
    if (asked == texture.outGInv.output)
        return real(1.0 - g);
    if (asked == texture.outBInv.output)
        return real(1.0 - b);
    if (asked == texture.outAInv.output)
        return real(1.0 - a);
    if (asked == texture.outMin.output)
        return real(std::min({r, g, b}));
    if (asked == texture.outMax.output)
        return real(std::max({r, g, b}));
    return false;
}

} // namespace tq::quelt_sdk
