#pragma once

// Statistical checks for any lobe, independent of its interface: a
// chi-square test of sampled directions against a density, the mean sample
// weight of a white furnace, the integral of value·pdf over the sphere by a
// quadrature over microfacet normals, and a relative gap for reciprocity.
//
// Directions are unit double3 in the lobe's local frame (z = normal).

#include "core/containers/quelt_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace engine_test::bsdf {

using tq::quelt::double3;

inline constexpr double pi = 3.141592653589793;

// Q(a, x) = Γ(a, x)/Γ(a), the upper tail of a gamma distribution: a series
// below a + 1, a continued fraction above (modified Lentz).
inline double upperIncompleteGammaQ(double a, double x)
{
    if (x <= 0.0)
        return 1.0;
    double const logPrefix = a * std::log(x) - x - std::lgamma(a);
    if (x < a + 1.0) {
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 100000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-15)
                break;
        }
        return std::max(0.0, 1.0 - sum * std::exp(logPrefix));
    }
    constexpr double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 100000; ++i) {
        double const an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1.0 / d;
        double const del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-15)
            break;
    }
    return std::exp(logPrefix) * h;
}

// P(χ² ≥ chi2) for `dof` degrees of freedom.
inline double chiSquarePValue(double chi2, int dof)
{
    return upperIncompleteGammaQ(0.5 * dof, 0.5 * chi2);
}

struct ChiSquareResult {
    double pValue = 0.0;
    double chi2 = 0.0;
    int dof = 0;
    std::uint64_t samples = 0;
    std::uint64_t failed = 0;
    std::string worst;
};

// The sphere cut into `cosBins` cosine bins per hemisphere × `phiBins`
// azimuth bins.
struct SphereBins {
    int cosBins = 16;
    int phiBins = 32;
    // Midpoint sub-quadrature per bin for the expected counts, over the
    // polar angle and the azimuth.
    int subTheta = 32;
    int subPhi = 16;

    int count() const { return 2 * cosBins * phiBins; }
    int index(double3 const& w) const
    {
        double const c = std::clamp(w.z, -1.0, 1.0);
        int ci = static_cast<int>((c + 1.0) * 0.5 * 2 * cosBins);
        ci = std::clamp(ci, 0, 2 * cosBins - 1);
        double phi = std::atan2(w.y, w.x);
        if (phi < 0.0)
            phi += 2.0 * pi;
        int pi_ = static_cast<int>(phi / (2.0 * pi) * phiBins);
        pi_ = std::clamp(pi_, 0, phiBins - 1);
        return ci * phiBins + pi_;
    }
};

// Goodness of fit of `n` draws of `sample(double3& wi) → bool` against the
// density `pdf(wi)` (solid-angle measure). The test is of the shape: the
// expected counts share the successful draws in proportion to the density's
// integral per bin, so samplers that retry rejected candidates are compared
// with their renormalised density. Bins expecting fewer than 5 are pooled.
template <class Sample, class Pdf>
ChiSquareResult chiSquareSphere(Sample&& sample, Pdf&& pdf, std::uint64_t n, SphereBins const& bins = {})
{
    int const nb = bins.count();
    std::vector<double> observed(nb, 0.0), expected(nb, 0.0);
    ChiSquareResult r;
    for (std::uint64_t i = 0; i < n; ++i) {
        double3 wi{};
        if (!sample(wi)) {
            ++r.failed;
            continue;
        }
        ++r.samples;
        observed[bins.index(wi)] += 1.0;
    }
    double total = 0.0;
    double const dc = 1.0 / bins.cosBins, dphi = 2.0 * pi / bins.phiBins;
    for (int ci = 0; ci < 2 * bins.cosBins; ++ci) {
        // Within a bin the quadrature runs over the polar angle, so lobes
        // peaked at a pole are resolved.
        double const theta0 = std::acos(std::min(1.0, -1.0 + (ci + 1) * dc));
        double const theta1 = std::acos(std::max(-1.0, -1.0 + ci * dc));
        double const dtheta = (theta1 - theta0) / bins.subTheta;
        for (int pj = 0; pj < bins.phiBins; ++pj) {
            double sum = 0.0;
            for (int a = 0; a < bins.subTheta; ++a) {
                double const theta = theta0 + (a + 0.5) * dtheta;
                double const c = std::cos(theta), s = std::sin(theta);
                for (int b = 0; b < bins.subPhi; ++b) {
                    double const phi = (pj + (b + 0.5) / bins.subPhi) * dphi;
                    sum += pdf(double3{s * std::cos(phi), s * std::sin(phi), c}) * s;
                }
            }
            double const e = sum * dtheta * dphi / bins.subPhi;
            expected[ci * bins.phiBins + pj] = e;
            total += e;
        }
    }
    if (!(total > 0.0) || r.samples == 0)
        return r;
    double pooledObserved = 0.0, pooledExpected = 0.0, worstTerm = 0.0;
    int used = 0;
    for (int i = 0; i < nb; ++i) {
        double const e = expected[i] / total * double(r.samples);
        if (e < 5.0) {
            pooledObserved += observed[i];
            pooledExpected += e;
            continue;
        }
        double const term = (observed[i] - e) * (observed[i] - e) / e;
        r.chi2 += term;
        ++used;
        if (term > worstTerm) {
            worstTerm = term;
            std::ostringstream s;
            s << "bin " << i << " observed " << observed[i] << " expected " << e;
            r.worst = s.str();
        }
    }
    if (pooledExpected >= 5.0) {
        r.chi2 += (pooledObserved - pooledExpected) * (pooledObserved - pooledExpected) / pooledExpected;
        ++used;
    } else if (pooledObserved > 50.0) {
        // Many draws where the density says there is almost nothing.
        r.chi2 += pooledObserved;
        ++used;
    }
    r.dof = std::max(1, used - 1);
    r.pValue = chiSquarePValue(r.chi2, r.dof);
    return r;
}

// The p-value a single case must reach when `cases` tests share the 1e-4
// level (Bonferroni).
inline double chiSquareThreshold(int cases)
{
    return 1e-4 / std::max(1, cases);
}

// Mean of `weight()` over `n` draws (0 for a failed draw): the reflected
// share of a white furnace.
template <class Weight>
double furnaceMean(Weight&& weight, std::uint64_t n)
{
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i)
        sum += weight();
    return sum / double(n);
}

// ∫ g(wi) dωi over the sphere, written as an integral over microfacet
// normals m so that sharp lobes are resolved: reflection (wi the mirror of
// wo about m, Jacobian 4·(wo·m)) and, when `etaFar` > 0, refraction from
// `etaNear` on wo's side into `etaFar` (Jacobian (ηn·wo·m + ηf·wi·m)² /
// (ηf²·|wi·m|)). The normals are laid out in slopes stretched by the GGX
// widths (alpha², alpha² of the lobe's pair).
template <class G>
double integrateOverNormals(G&& g, double3 const& wo, double ax, double ay, double etaNear = 0.0,
                            double etaFar = 0.0, int nt = 600, int np = 192)
{
    double sum = 0.0;
    for (int i = 0; i < nt; ++i) {
        double const t = (i + 0.5) / nt;
        double const rho = std::tan(0.5 * pi * t);
        double const drho = 0.5 * pi / (std::cos(0.5 * pi * t) * std::cos(0.5 * pi * t)) / nt;
        for (int j = 0; j < np; ++j) {
            double const phi = 2 * pi * (j + 0.5) / np;
            double const mx = -ax * rho * std::cos(phi), my = -ay * rho * std::sin(phi);
            double const len = std::sqrt(mx * mx + my * my + 1.0);
            double3 const m{mx / len, my / len, 1.0 / len};
            // dω_m = m_z³ · ax·ay · ρ dρ dφ
            double const dOmega = m.z * m.z * m.z * ax * ay * rho * drho * (2 * pi / np);
            double const c = wo.x * m.x + wo.y * m.y + wo.z * m.z;
            if (c <= 0.0)
                continue;
            double3 const r{2 * c * m.x - wo.x, 2 * c * m.y - wo.y, 2 * c * m.z - wo.z};
            if (r.z > 0.0)
                sum += g(r) * 4.0 * c * dOmega;
            if (etaFar > 0.0) {
                double const ratio = etaNear / etaFar;
                double const k = ratio * ratio * (c * c - 1.0) + 1.0;
                if (k < 0.0)
                    continue;
                double const tau = ratio * c - std::sqrt(k);
                double3 const wi{tau * m.x - ratio * wo.x, tau * m.y - ratio * wo.y, tau * m.z - ratio * wo.z};
                double const im = wi.x * m.x + wi.y * m.y + wi.z * m.z;
                if (wi.z >= 0.0 || im >= 0.0)
                    continue;
                double const den = etaNear * c + etaFar * im;
                sum += g(wi) * den * den / (etaFar * etaFar * std::fabs(im)) * dOmega;
            }
        }
    }
    return sum;
}

// |a − b| relative to the larger magnitude (0 when both vanish).
inline double relativeGap(double a, double b)
{
    double const scale = std::max(std::fabs(a), std::fabs(b));
    return scale > 0.0 ? std::fabs(a - b) / scale : 0.0;
}

} // namespace engine_test::bsdf
