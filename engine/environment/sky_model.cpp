#include "engine/environment/sky_model.h"

#include "engine/environment/sky_model_coefficients.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::arhosek {

namespace {

// The quintic Bézier over the cube root of the normalised elevation, for
// `stride` interleaved values starting at `points`.
void bezier(double* out, double const* points, int stride, double x, double weight)
{
    double const y = 1.0 - x;
    double const w[controlPoints] = {y * y * y * y * y,         5.0 * y * y * y * y * x,  10.0 * y * y * y * x * x,
                                     10.0 * y * y * x * x * x, 5.0 * y * x * x * x * x, x * x * x * x * x};
    for (int i = 0; i < stride; ++i) {
        double sum = 0.0;
        for (int k = 0; k < controlPoints; ++k)
            sum += w[k] * points[i + stride * k];
        out[i] += weight * sum;
    }
}

// Blends the stored (albedo, turbidity) corners around the state's values.
void cook(double* out, double const* data, int stride, double turbidity, double albedo, double x)
{
    std::fill(out, out + stride, 0.0);
    int const low = static_cast<int>(turbidity);
    double const rem = turbidity - low;
    int const block = stride * controlPoints;
    int const albedoBlock = block * turbidityCount;
    bezier(out, data + block * (low - 1), stride, x, (1.0 - albedo) * (1.0 - rem));
    bezier(out, data + albedoBlock + block * (low - 1), stride, x, albedo * (1.0 - rem));
    if (low == turbidityCount)
        return;
    bezier(out, data + block * low, stride, x, (1.0 - albedo) * rem);
    bezier(out, data + albedoBlock + block * low, stride, x, albedo * rem);
}

// The sky's distribution: a gradient over the view's zenith angle times
// the circumsolar terms over gamma. The stored order puts the zenith
// coefficient (I) before the aureole's anisotropy (H).
double distribution(double const* c, double theta, double gamma)
{
    double const cosGamma = std::cos(gamma);
    double const cosTheta = std::cos(theta);
    double const expM = std::exp(c[4] * gamma);
    double const rayM = cosGamma * cosGamma;
    double const mieM = (1.0 + cosGamma * cosGamma) / std::pow(1.0 + c[8] * c[8] - 2.0 * c[8] * cosGamma, 1.5);
    double const zenith = std::sqrt(cosTheta);
    return (1.0 + c[0] * std::exp(c[1] / (cosTheta + 0.01))) *
           (c[2] + c[3] * expM + c[5] * rayM + c[6] * mieM + c[7] * zenith);
}

// The view's terms of the distribution, shared by every band and lane of
// one direction.
struct ViewTerms {
    double gamma;
    double cosGamma;
    double rayM;
    double zenithTerm; // 1 / (cos theta + 0.01)
    double zenith;     // sqrt(cos theta)
};

ViewTerms viewTerms(double theta, double gamma)
{
    double const cosTheta = std::cos(theta);
    double const cosGamma = std::cos(gamma);
    return ViewTerms{gamma, cosGamma, cosGamma * cosGamma, 1.0 / (cosTheta + 0.01), std::sqrt(cosTheta)};
}

// distribution() over precomputed view terms; the power 1.5 as a product
// with a square root.
double distribution(double const* c, ViewTerms const& v)
{
    double const expM = std::exp(c[4] * v.gamma);
    double const base = 1.0 + c[8] * c[8] - 2.0 * c[8] * v.cosGamma;
    double const mieM = (1.0 + v.rayM) / (base * std::sqrt(base));
    return (1.0 + c[0] * std::exp(c[1] * v.zenithTerm)) *
           (c[2] + c[3] * expM + c[5] * v.rayM + c[6] * mieM + c[7] * v.zenith);
}

// Where an elevation falls among the fitted pieces of the direct solar
// radiance (spaced by the cube of elevation) and its offset in that piece.
struct SolarPiece {
    int pos;
    double x;
};

SolarPiece solarPieceAt(double elevation)
{
    double const e = std::max(elevation, 0.0);
    int pos = static_cast<int>(std::pow(2.0 * e / pi, 1.0 / 3.0) * solarPieces);
    pos = std::clamp(pos, 0, solarPieces - 1);
    double const breakX = std::pow(static_cast<double>(pos) / solarPieces, 3.0) * (pi * 0.5);
    return SolarPiece{pos, elevation - breakX};
}

// The fitted direct solar radiance of one turbidity and band: a cubic per
// piece, stored highest power first.
double solarCubic(int turbidity, int band, SolarPiece const& piece)
{
    double const* c = solarRadianceCoefficients[band] + solarOrder * solarPieces * turbidity + solarOrder * piece.pos;
    double const x = piece.x;
    return ((c[0] * x + c[1]) * x + c[2]) * x + c[3];
}

double solarRadiance(SkyModelState const& state, SolarPiece const& piece, double gammaSin, double wavelength)
{
    wavelength = std::clamp(wavelength, 320.0, 720.0);
    int turbLow = static_cast<int>(state.turbidity) - 1;
    double turbFrac = state.turbidity - (turbLow + 1);
    if (turbLow >= turbidityCount - 1) {
        turbLow = turbidityCount - 2;
        turbFrac = 1.0;
    }
    int bandLow = static_cast<int>((wavelength - 320.0) / 40.0);
    double bandFrac = std::fmod(wavelength, 40.0) / 40.0;
    if (bandLow >= bandCount - 1) {
        bandLow = bandCount - 2;
        bandFrac = 1.0;
    }

    double const direct = (1.0 - turbFrac) * ((1.0 - bandFrac) * solarCubic(turbLow, bandLow, piece) +
                                              bandFrac * solarCubic(turbLow, bandLow + 1, piece)) +
                          turbFrac * ((1.0 - bandFrac) * solarCubic(turbLow + 1, bandLow, piece) +
                                      bandFrac * solarCubic(turbLow + 1, bandLow + 1, piece));

    // Limb darkening over the cosine of the angle at which the view meets
    // the sun's surface: 1 at the centre, 0 at the rim.
    double const radiusSin = std::sin(state.solarRadius);
    double const c2 = std::max(0.0, 1.0 - gammaSin * gammaSin / (radiusSin * radiusSin));
    double const mu = std::sqrt(c2);
    double darkening = 0.0;
    double power = 1.0;
    for (int i = 0; i < limbDarkeningCount; ++i) {
        double const coefficient = (1.0 - bandFrac) * limbDarkeningCoefficients[bandLow][i] + bandFrac * limbDarkeningCoefficients[bandLow + 1][i];
        darkening += coefficient * power;
        power *= mu;
    }
    return direct * darkening;
}

} // namespace

bool skymodelstate_alloc_init(SkyModelState& state, double solarElevation, double turbidity, double albedo,
                              double sunSizeFactor)
{
    state.turbidity = std::clamp(turbidity, 1.0, 10.0);
    state.albedo = std::clamp(albedo, 0.0, 1.0);
    state.elevation = std::clamp(solarElevation, 0.0, pi * 0.5);
    state.solarRadius = solarRadius * sunSizeFactor;
    double const x = std::pow(state.elevation / (pi * 0.5), 1.0 / 3.0);
    for (int b = 0; b < bandCount; ++b) {
        cook(state.configs[b], skyDistributionCoefficients[b], parameterCount, state.turbidity, state.albedo, x);
        cook(&state.radiances[b], skyRadianceCoefficients[b], 1, state.turbidity, state.albedo, x);
    }
    return true;
}

double skymodel_radiance(SkyModelState const& state, double theta, double gamma, double wavelength)
{
    if (!(wavelength >= 320.0 && wavelength <= 720.0))
        return 0.0;
    double const position = (wavelength - 320.0) / 40.0;
    int const low = std::min(static_cast<int>(position), bandCount - 1);
    double const interp = position - low;
    double const valueLow = distribution(state.configs[low], theta, gamma) * state.radiances[low];
    if (interp < 1e-6 || low + 1 >= bandCount)
        return valueLow;
    double const valueHigh = distribution(state.configs[low + 1], theta, gamma) * state.radiances[low + 1];
    return (1.0 - interp) * valueLow + interp * valueHigh;
}

void skymodel_radiance_lanes(SkyModelState const* states, double out[8], float const wavelengths[8],
                             std::uint32_t const indices[8], double theta, double gamma)
{
    ViewTerms const view = viewTerms(theta, gamma);
    for (int lane = 0; lane < 8; ++lane) {
        double const wavelength = wavelengths[lane];
        if (!(wavelength >= 320.0 && wavelength <= 720.0)) {
            out[lane] = 0.0;
            continue;
        }
        SkyModelState const& state = states[indices[lane]];
        double const position = (wavelength - 320.0) / 40.0;
        int const low = std::min(static_cast<int>(position), bandCount - 1);
        double const interp = position - low;
        double const valueLow = distribution(state.configs[low], view) * state.radiances[low];
        if (interp < 1e-6 || low + 1 >= bandCount) {
            out[lane] = valueLow;
            continue;
        }
        double const valueHigh = distribution(state.configs[low + 1], view) * state.radiances[low + 1];
        out[lane] = (1.0 - interp) * valueLow + interp * valueHigh;
    }
}

double skymodel_solar_radiance(SkyModelState const& state, double theta, double gamma, double wavelength)
{
    return solarRadiance(state, solarPieceAt(pi * 0.5 - theta), std::sin(gamma), wavelength);
}

void skymodel_solar_radiance_full(SkyModelState const* states, float out[8], float const wavelengths[8],
                                  std::uint32_t const indices[8], double theta, double gamma)
{
    // The elevation and the angle are the same for all lanes.
    SolarPiece const piece = solarPieceAt(pi * 0.5 - theta);
    double const gammaSin = std::sin(gamma);
    for (int lane = 0; lane < 8; ++lane) {
        double const wavelength = std::min(static_cast<double>(wavelengths[lane]), 720.0);
        out[lane] = static_cast<float>(solarRadiance(states[indices[lane]], piece, gammaSin, wavelength));
    }
}

} // namespace tq::quelt::arhosek
