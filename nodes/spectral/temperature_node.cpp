// The temperature node's procedures. Prep samples the black body at the
// temperature of that moment; Eval computes the colour afresh, so a
// temperature connected to a varying source changes the colour per
// evaluation but the spectrum only per Prep.

#include "nodes/spectral/temperature_node.h"

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"

#include "quelt_sdk/interfaces/node.h"

#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

constexpr double kColdest = 1.0;      // K; also what a NaN becomes
constexpr double kHottest = 20000.0;  // K; the spectrum holds there, the colour does not
constexpr int kFirstNm = 380;
constexpr int kLastNm = 780;
constexpr double kNmToMetres = 1e-9;
// Second radiation constant c2 = hc/k (m K) and hc^2 (W m^2), from the exact
// SI values of h, c and k. The numerator is hc^2, not 2hc^2: the spectrum is
// half of Planck's radiance, kept so for the emitters that read it.
constexpr double kC2 = 0.014387768775039337;
constexpr double kHcSquared = 5.955214861985942e-17;

// The colour fit: white at 6500 K (its whole kelvins), warmer below and
// bluer above, each channel as a + b x + c ln x in hundreds of kelvins.
constexpr unsigned kWhiteKelvin = 6500;
constexpr unsigned kNoBlueUpTo = 2000; // K: no blue at or below
constexpr double kByteToUnit = 0.00392156862745098; // 1/255
constexpr double kFullAt = 254.4;

struct ChannelFit {
    double a, b, c, offset; // a + b x + c ln x, x = hundreds of kelvins - offset
};
constexpr ChannelFit kRedHot{351.97690566805693, 0.114206453784165, -40.25366309332127, 55.0};
constexpr ChannelFit kGreenHot{325.4494125711974, 0.07943456536662342, -28.0852963507957, 50.0};
constexpr ChannelFit kGreenWarm{-155.25485562709179, -0.44596950469579133, 104.49216199393888, 2.0};
constexpr ChannelFit kBlueWarm{-254.76935184120902, 0.8274096064007395, 115.67994401066147, 10.0};

// A channel byte: full from 254.4, none at 0 or below (or for the NaN of a
// logarithm's negative argument), else ceil(v + 0.5). That is one more than
// rounding for most values; the fit's published colours are made this way.
double channel(ChannelFit const& fit, double hundreds)
{
    double const x = hundreds - fit.offset;
    double const v = fit.a + fit.b * x + fit.c * std::log(x);
    if (v >= kFullAt)
        return 255.0;
    if (!(v > 0.0))
        return 0.0;
    return std::ceil(v + 0.5);
}

// The whole kelvins as an unsigned 16-bit number, saturating: below 0 (and
// NaN) is 0, above 65535 is 65535.
unsigned wholeKelvins(double kelvin)
{
    double const whole = std::trunc(kelvin);
    if (!(whole > 0.0))
        return 0;
    return whole >= 65535.0 ? 65535u : static_cast<unsigned>(whole);
}

} // namespace

Pairs blackBodySpectrum(double kelvin)
{
    if (!(kelvin >= kColdest))
        kelvin = kColdest;
    kelvin = std::fmin(kelvin, kHottest);
    Pairs spectrum;
    spectrum.reserve(kLastNm - kFirstNm + 1);
    for (int w = kFirstNm; w <= kLastNm; ++w) {
        double const lambda = w * kNmToMetres;
        double const e = std::exp(kC2 / (lambda * kelvin));
        double const lambda2 = lambda * lambda;
        // Where e overflows the quotient is 0, as the radiance is.
        spectrum.push_back(math::Vec2d{static_cast<double>(w), kHcSquared / (lambda2 * lambda2 * lambda * (e - 1.0))});
    }
    return spectrum;
}

math::Rgbad temperatureColor(double kelvin)
{
    unsigned const n = wholeKelvins(kelvin);
    double const hundreds = std::trunc(kelvin) * 0.01;
    double r = 255.0;
    double g = 255.0;
    double b = 255.0;
    if (n > kWhiteKelvin) {
        r = channel(kRedHot, hundreds);
        g = channel(kGreenHot, hundreds);
    } else if (n < kWhiteKelvin) {
        g = channel(kGreenWarm, hundreds);
        b = n <= kNoBlueUpTo ? 0.0 : channel(kBlueWarm, hundreds);
    }
    return math::Rgbad{r * kByteToUnit, g * kByteToUnit, b * kByteToUnit, 1.0};
}

} // namespace tq::nodes

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;

extern "C" {

TQ_API bool temperatureInit(INode* node, void** data)
{
    TemperatureNode* const record = tq::nodes::initRecord<TemperatureNode>(node, data);
    return record && tq::nodes::bindTexture(node, record->texture) && tq::nodes::bindInputs(node, record->value) &&
           tq::nodes::bindOutputs(node, record->outSpectrum);
}

TQ_API bool temperaturePrep(INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<TemperatureNode*>(data);
    if (!tq::nodes::prepTexture(record->texture) || !tq::nodes::prepInputs(record->value))
        return false;
    // A connected temperature is evaluated now, without a context.
    record->spectrum = tq::nodes::blackBodySpectrum(tq::nodes::readInput(record->value, nullptr));
    return true;
}

TQ_API bool temperatureEval(EvalCtx* ctx, void* out)
{
    TemperatureNode const* const record = tq::nodes::evalRecord<TemperatureNode>(ctx);
    if (!record)
        return false;
    if (tq::nodes::asks(ctx, record->outSpectrum))
        return tq::nodes::answerPairs(out, record->spectrum);
    return tq::quelt_sdk::evalTexture(ctx, out, record->texture,
                                      tq::nodes::temperatureColor(tq::nodes::readInput(record->value, ctx)));
}

TQ_API bool temperatureFree(INode*, void** data)
{
    return tq::nodes::freeRecord<TemperatureNode>(data);
}

} // extern "C"
