// Sampling of the microfacet lobe in both precisions: the order of the
// random draws, agreement with evaluation, the distribution of directions
// (chi-square), white furnaces and the special events.

#include "tests/engine/bsdf_harness.h"
#include "tests/engine/bsdf_msa_fixture.h"

#include "engine/bsdf/bsdf_data.h"

#include "tools/compensation/compensation_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using namespace engine_test;
namespace harness = engine_test::bsdf;

constexpr float piF = 3.14159265f;

// Records which kind of number is asked for, in order. Pairs are (0.9,
// 0.5): a candidate near the top of the stretched view.
class RecordingRandom final : public RandomManager {
public:
    explicit RecordingRandom(float value) : m_value(value) {}
    // The comma operator logs the letter before handing back the number. The uniformRandom calls
    // share the letter r, so the log shows that one was made but not its precision or whether it
    // was a pair.
    std::uint32_t uniformUint() override { return log('U'), 0; }
    std::uint32_t uniformUint(unsigned int) override { return log('U'), 0; }
    double uniformDouble() override { return log('d'), m_value; }
    double2 uniformDouble2() override { return log('D'), double2{m_value, m_value}; }
    float uniformFloat() override { return log('f'), m_value; }
    // The pair is fixed and ignores m_value, so the constructor's value steers the single draws,
    // such as the event number, without moving the microfacet candidate.
    float2 uniformFloat2() override { return log('F'), float2{0.9f, 0.5f}; }
    float uniformRandomFloat() override { return log('r'), m_value; }
    float2 uniformRandomFloat2() override { return log('r'), float2{m_value, m_value}; }
    double uniformRandomDouble() override { return log('r'), m_value; }
    double2 uniformRandomDouble2() override { return log('r'), double2{m_value, m_value}; }
    std::string calls;

private:
    void log(char c) { calls += c; }
    float m_value;
};

// Pins the order in which the samplers use up random numbers. Swapping two draws would leave the
// distribution right but give a seeded run different samples, which the statistical tests below
// would not notice.
TEST(BsdfMSASample, RandomNumbersAreDrawnInTheirOrder)
{
    struct Case {
        char const* name;
        float alpha;
        double cosine;
        std::string floatCalls;
        std::string doubleCalls;
    };
    // First candidate, event number, then one pair per rejected candidate;
    // the double path takes its first pair from the caller and the event
    // number last.
    Case const cases[] = {
        {"accepted", 0.5f, 0.8, "Ff", "d"},
        {"all rejected", 0.001f, 1e-9, "FfFFFFFFF", "FFFFFFF"},
    };
    // In the rejected case the float path makes eight pair draws around one event number: the
    // first pair, the event number, then seven more pairs. The double path was given its first
    // pair, so it asks for seven. It never logs a d there, because it gives up before reaching the
    // event number. Its retry pairs are float pairs as well.
    for (Case const& c : cases) {
        BsdfMSA lobe;
        dielectricLobe(lobe);
        LobeHit h;
        h.dielectric(1.f, 1.5f).roughness(c.alpha, c.alpha);
        double3 const wo = fromCosine(c.cosine);
        RecordingRandom rf(0.4f), rd(0.4f);
        BsdfSample out{};
        SpecF f;
        lobe.sample(out, f, rf, h.ctx, toF(wo));
        EXPECT_EQ(rf.calls, c.floatCalls) << c.name;
        BsdfSampleBPT outD{};
        lobe.sample(outD, f, rd, h.ctx, wo, double2{0.9, 0.5}, true, true);
        EXPECT_EQ(rd.calls, c.doubleCalls) << c.name;
    }
    // The Lambert fallback draws one pair.
    BsdfMSA lobe;
    LobeHit h;
    // The call must log one F and no f: a Lambert bounce has no choice between reflection and
    // refraction, so no event number is drawn.
    h.conductor(0.f, 0.f);
    h.ctx.asLambert = true;
    RecordingRandom r(0.4f);
    BsdfSample out{};
    SpecF f;
    lobe.sample(out, f, r, h.ctx, float3{0.f, 0.f, 1.f});
    EXPECT_EQ(r.calls, "F");
}

// One lobe setup shared by the agreement and chi-square tests. The indices near and far matter for
// dielectrics alone; setUp ignores them for conductors, whose rows carry 1 and 1 as filler.
struct LobeCase {
    char const* name;
    bool dielectric;
    float near, far;
    float2 alpha;
    float rotation;
};

// Expects a fresh lobe and hit. The conductor's constants are fixed here, so conductor cases
// differ just in roughness and rotation.
void setUp(BsdfMSA& lobe, LobeHit& h, LobeCase const& c)
{
    h.roughness(c.alpha.x, c.alpha.y);
    h.ctx.hitRotation = c.rotation;
    if (c.dielectric) {
        dielectricLobe(lobe);
        h.dielectric(c.near, c.far);
    } else {
        conductorLobe(lobe);
        h.conductor(0.2f, 3.f);
    }
}

// Gives nine cases: two conductors, an entering and an exiting dielectric for three indices, and
// one rotated anisotropic dielectric. No dielectric row has equal indices, which fresnelSpread
// relies on because it divides by a reflectance that would then be 0.
std::vector<LobeCase> lobeCases()
{
    std::vector<LobeCase> cases = {{"conductor", false, 1.f, 1.f, {0.5f, 0.5f}, 0.f},
                                   {"anisotropic rotated", false, 1.f, 1.f, {0.3f, 0.8f}, 0.9f}};
    for (float eta : {1.33f, 1.5f, 2.4f}) {
        cases.push_back({"entering", true, 1.f, eta, {0.5f, 0.5f}, 0.f});
        cases.push_back({"exiting", true, eta, 1.f, {0.5f, 0.5f}, 0.f});
    }
    cases.push_back({"anisotropic rotated dielectric", true, 1.f, 1.5f, {0.3f, 0.8f}, 0.9f});
    return cases;
}

// The tolerance is absolute while both values are below 1 and relative above. With 1e-4, 0.5 and
// 0.50009 agree, and so do 200 and 200.01, where the allowance is 0.02. A NaN on either side
// compares false and so counts as a mismatch.
bool close(double a, double b, double tol = 1e-4)
{
    return std::fabs(a - b) <= tol * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// Unpolarised reflectance of a dielectric seen from index n1 into n2 at the
// cosine c; 1 beyond the critical angle.
double fresnelDielectric(double c, double n1, double n2)
{
    // By Snell's law k is the squared cosine of the refracted ray. From 1 into 1.5 at c = 1 it is
    // 1, rs and rp come to -0.2 and 0.2, and the result is 0.04. From 1.5 into 1 at c = 0.3 it is
    // 1 - 2.25 * 0.91 = -1.0475, so the function returns 1 before taking a square root of a
    // negative number.
    double const k = 1.0 - (n1 / n2) * (n1 / n2) * (1.0 - c * c);
    if (k <= 0.0)
        return 1.0;
    double const t = std::sqrt(k);
    double const rs = (n1 * c - n2 * t) / (n1 * c + n2 * t);
    double const rp = (n2 * c - n1 * t) / (n2 * c + n1 * t);
    return 0.5 * (rs * rs + rp * rp);
}

// How far the sampled and the evaluated values of a dielectric reflection
// may part by rounding alone, relative to F. The sample takes F at its
// microfacet normal, the evaluation at the half vector it rebuilds from
// wi + wo; in float the two cosines with wo agree to a few ulps, and near the
// critical angle of total internal reflection F's slope is unbounded (1 - F
// grows as the square root of the distance), so those ulps can move F by
// 1e-3. Which sample lands that close depends on the last bits of the
// sampled directions, and so on the processor.
double fresnelSpread(LobeCase const& c, double3 const& wo, float3 wi)
{
    // Refractions leave below the surface and conductors have no critical angle, so both keep the
    // plain tolerance. The negated comparison also sends a NaN direction down this path.
    if (!c.dielectric || !(wi.z > 0.f))
        return 0.0;
    // 2^-24 is the spacing of floats just below 1, so this allows eight such steps, about 4.8e-7
    // in the cosine.
    constexpr double cosineRounding = 8.0 * 0x1p-24;
    double3 const h = unitD(wi.x + wo.x, wi.y + wo.y, wi.z + wo.z);
    double const cosine = h.x * wo.x + h.y * wo.y + h.z * wo.z;
    double const f = fresnelDielectric(cosine, c.near, c.far);
    // F is taken a little to either side of the cosine and the larger change is used. Near the
    // critical angle one side can reach 1 while the other has already dropped, so a single-sided
    // slope would understate the spread.
    double const below = fresnelDielectric(cosine - cosineRounding, c.near, c.far);
    double const above = fresnelDielectric(std::min(1.0, cosine + cosineRounding), c.near, c.far);
    return std::max(std::fabs(below - f), std::fabs(above - f)) / f;
}

// Draws a direction, evaluates the lobe for that same direction and expects the same density and
// weight. The evaluation's value is compared directly with the sample's weight, so both must
// already be divided by the density.
TEST(BsdfMSASample, SamplesAgreeWithEvaluation)
{
    for (LobeCase const& c : lobeCases()) {
        BsdfMSA lobe;
        LobeHit h;
        setUp(lobe, h, c);
        for (double cw : {0.9, 0.5, 0.1}) {
            double3 const wo = fromCosine(cw, 0.4);
            SeededRandom rng(77);
            int checked = 0, abandoned = 0, mismatched = 0;
            for (int i = 0; i < 3000; ++i) {
                BsdfSample s{};
                SpecF f;
                lobe.sample(s, f, rng, h.ctx, toF(wo));
                // Failed draws have a density below 1e-6, and the negated test drops NaN too. A
                // smoothness of -1 marks a straight pass-through, which the evaluation cannot
                // reproduce for a chosen direction.
                if (!(s.pdf >= 1e-6f) || s.smoothness == -1.f)
                    continue;
                BsdfContribution e{};
                lobe.evaluate(e, s.wi, toF(wo), h.ctx, -1.f);
                ++checked;
                double const tol = 1e-4 + fresnelSpread(c, wo, s.wi);
                // Lanes 0 and 7 are the first and last of the eight wavelengths, so a value that
                // was filled in for part of the vector shows up.
                if (close(s.pdf, e.pdf, tol) && close(s.weight.v[0], e.value.v[0], tol) &&
                    close(s.weight.v[7], e.value.v[7], tol))
                    continue;
                // A refraction that would have left on the near side was
                // reflected with the refraction's share: neither its pdf
                // carries p nor its weight 1/p.
                float const p = MicrofacetGGX::ComputeProbabilityBRDF(
                    (f.v[0] + f.v[1] + f.v[2] + f.v[3] + f.v[4] + f.v[5] + f.v[6] + f.v[7]) / 8.f);
                // The evaluated density of a reflection contains p, while an abandoned refraction
                // reports its density without it, so multiplying by p brings the two together.
                // With p = 0.125, a sampled density of 0.8 goes with an evaluated 0.1. A
                // difference that p does not explain is a mismatch.
                if (c.dielectric && s.crossedIor == nullptr && close(s.pdf * p, e.pdf, 1e-3))
                    ++abandoned;
                else
                    ++mismatched;
            }
            EXPECT_EQ(mismatched, 0) << c.name << " wo.z " << cw;
            // Entering the denser side a refraction always goes below.
            if (!(c.dielectric && c.near > c.far)) {
                EXPECT_EQ(abandoned, 0) << c.name << " wo.z " << cw;
            }
            // Skipped draws count neither for nor against the lobe, so without this floor a
            // sampler that nearly always failed would pass with no mismatches.
            EXPECT_GT(checked, 1000) << c.name << " wo.z " << cw;

            SeededRandom rngD(78);
            int checkedD = 0, mismatchedD = 0;
            for (int i = 0; i < 3000; ++i) {
                BsdfSampleBPT s{};
                SpecF f;
                double2 const u = rngD.uniformDouble2();
                // The double path reports failure through its return value, so the density needs
                // no threshold here.
                if (!lobe.sample(s, f, rngD, h.ctx, wo, u, true, true) || s.smoothness == -1.f)
                    continue;
                BsdfContributionBPT e{};
                lobe.evaluateBPT(e, s.wi, wo, h.ctx, true, true, -1.f);
                ++checkedD;
                bool const same = close(s.pdf, e.pdf) && close(s.pdfReverse, e.pdfReverse) &&
                                  close(s.weight.v[0], e.value.v[0]) &&
                                  close(s.weightReverse.v[0], e.valueReverse.v[0]);
                // This loop does not work out p, so a dielectric reflection that differs is left
                // uncounted. Conductor reflections and refractions have to agree in both the
                // forward and the reverse quantities.
                if (!same && !(c.dielectric && s.crossedIor == nullptr))
                    ++mismatchedD;
            }
            EXPECT_EQ(mismatchedD, 0) << c.name << " double, wo.z " << cw;
            EXPECT_GT(checkedD, 1000) << c.name << " double, wo.z " << cw;
        }
    }
}

// Agreement at single directions cannot show that directions turn up as often as their density
// says. This test compares counts over the sphere with the evaluated density instead.
TEST(BsdfMSASample, DirectionsFollowTheEvaluatedDensity)
{
    std::vector<LobeCase> const cases = lobeCases();
    double const cosines[] = {0.9, 0.5, 0.1};
    // The number of chi-square runs: 9 cases, 3 cosines and 2 precisions make 54. The threshold
    // depends on it, so the factors must follow any change to the loops below.
    int const total = int(cases.size()) * 3 * 2;
    for (LobeCase const& c : cases) {
        BsdfMSA lobe;
        LobeHit h;
        setUp(lobe, h, c);
        for (double cw : cosines) {
            double3 const wo = fromCosine(cw, 0.4);
            for (bool precise : {false, true}) {
                SeededRandom rng(precise ? 901 : 900);
                // A refraction turned into a reflection has no counterpart
                // in the evaluated density (its refraction would have left
                // above the surface): such draws count as no sample.
                auto sample = [&](double3& wi) {
                    SpecF f;
                    if (precise) {
                        BsdfSampleBPT s{};
                        double2 const u = rng.uniformDouble2();
                        if (!lobe.sample(s, f, rng, h.ctx, wo, u, true, true))
                            return false;
                        wi = s.wi;
                        if (c.dielectric && s.crossedIor == nullptr) {
                            BsdfContributionBPT e{};
                            lobe.evaluateBPT(e, wi, wo, h.ctx, true, true, -1.f);
                            // An abandoned refraction's density lacks the factor p that the
                            // evaluated one has, so the two differ and the draw is turned down. An
                            // ordinary reflection matches and is kept. Counting the abandoned ones
                            // would put more reflections into the bins than the density predicts.
                            return close(s.pdf, e.pdf, 1e-3);
                        }
                        return true;
                    }
                    BsdfSample s{};
                    lobe.sample(s, f, rng, h.ctx, toF(wo));
                    if (!(s.pdf >= 1e-6f))
                        return false;
                    wi = toD(s.wi);
                    if (c.dielectric && s.crossedIor == nullptr) {
                        BsdfContribution e{};
                        lobe.evaluate(e, s.wi, toF(wo), h.ctx, -1.f);
                        return close(s.pdf, e.pdf, 1e-3);
                    }
                    return true;
                };
                // The density comes from the evaluation in the same precision as the sampler, so
                // float and double code are each held to their own counterpart.
                auto pdf = [&](double3 const& wi) {
                    if (precise) {
                        BsdfContributionBPT e{};
                        lobe.evaluateBPT(e, wi, wo, h.ctx, true, true, -1.f);
                        return e.pdf;
                    }
                    BsdfContribution e{};
                    lobe.evaluate(e, toF(wi), toF(wo), h.ctx, -1.f);
                    return double(e.pdf);
                };
                harness::ChiSquareResult const r = harness::chiSquareSphere(sample, pdf, 100000);
                EXPECT_GE(r.pValue, harness::chiSquareThreshold(total))
                    << c.name << " eta " << c.near << "/" << c.far << " wo.z " << cw
                    << (precise ? " double" : " float") << " chi2 " << r.chi2 << " dof " << r.dof << " worst "
                    << r.worst;
            }
        }
    }
}

struct FurnaceResult {
    double mean;
    double standardError;
};

// Averages lane 0 of the sample weights. A weight is value over density, so the mean estimates the
// share of incoming light the lobe sends back out, by reflection and refraction together.
FurnaceResult furnace(BsdfMSA const& lobe, LobeHit& h, double3 const& wo, std::uint64_t seed, int n)
{
    SeededRandom rng(seed);
    double sum = 0.0, sum2 = 0.0;
    for (int i = 0; i < n; ++i) {
        BsdfSample s{};
        SpecF f;
        lobe.sample(s, f, rng, h.ctx, toF(wo));
        // A failed draw adds 0 but still counts in n. Leaving it out of the average would hide the
        // energy that failures lose.
        double const w = s.pdf >= 1e-6f ? double(s.weight.v[0]) : 0.0;
        sum += w;
        sum2 += w * w;
    }
    double const mean = sum / n;
    // Standard error of the mean from the two running sums. Weights that are half 0 and half 2
    // give mean 1 and variance 2 - 1 = 1, so 40000 draws give 0.005. When the weights are nearly
    // equal, rounding can push the variance just below 0, and the clamp keeps the root real.
    return {mean, std::sqrt(std::max(0.0, sum2 / n - mean * mean) / n)};
}

TEST(BsdfMSASample, UncompensatedFurnaceLosesEnergy)
{
    for (auto [near, far] : {std::pair{1.f, 1.5f}, std::pair{1.5f, 1.f}}) {
        BsdfMSA lobe;
        dielectricLobe(lobe, false);
        for (float r : {0.1f, 0.5f, 1.f}) {
            LobeHit h;
            h.dielectric(near, far).roughness(r, r);
            for (double c : {0.1, 0.5, 1.0}) {
                FurnaceResult const f = furnace(lobe, h, fromCosine(c), 5, 40000);
                // Without compensation energy may go missing but must not appear, so the upper
                // bound is 1 plus noise. The loose floor of 0.3 catches a lobe whose samples
                // mostly fail.
                EXPECT_LE(f.mean, 1.0 + 4.0 * f.standardError + 1e-3) << near << "/" << far << " r " << r << " c " << c;
                EXPECT_GT(f.mean, 0.3) << near << "/" << far << " r " << r << " c " << c;
            }
        }
    }
}

TEST(BsdfMSASample, CompensatedFurnaceKeepsEnergy)
{
    if (!compensationTablesReady())
        GTEST_SKIP() << "the energy-compensation tables are not built yet";
    // Middle of one of 256 equal bins over 0 to 1: bin 12 gives 12.5 / 256 = 0.0488 and bin 255
    // gives 0.998, so neither end of the range is reached.
    auto const centre = [](int bin) { return (bin + 0.5f) / 256.f; };
    int const roughBins[] = {12, 51, 128, 204, 255};
    int const cosBins[] = {12, 51, 128, 230, 255};
    struct Kind {
        char const* name;
        bool dielectric;
        float near, far, frameBlend;
    };
    // A dielectric slice's entries are integrated at the geometric middle of
    // its index band (1.4769 for slice 4, 1.4143..1.5423); there they hold up
    // to the quadrature. Elsewhere in the band the exiting term is off by up
    // to about 1 percent on rough, grazing cells (1.5 gives +0.95 percent).
    // Slices 3 and 10 hold water's and diamond's indices.
    float const water = tq::quelt::compensation::sliceIor(3);
    float const glass = tq::quelt::compensation::sliceIor(4);
    float const diamond = tq::quelt::compensation::sliceIor(10);
    Kind const kinds[] = {{"conductor blend 0", false, 1.f, 1.f, 0.f},
                          {"conductor blend 0.5", false, 1.f, 1.f, 0.5f},
                          {"conductor blend 1", false, 1.f, 1.f, 1.f},
                          {"water entering", true, 1.f, water, 1.f},
                          {"water exiting", true, water, 1.f, 1.f},
                          {"glass entering", true, 1.f, glass, 1.f},
                          {"glass exiting", true, glass, 1.f, 1.f},
                          {"diamond entering", true, 1.f, diamond, 1.f},
                          {"diamond exiting", true, diamond, 1.f, 1.f}};
    for (Kind const& k : kinds) {
        BsdfMSA lobe;
        if (k.dielectric)
            dielectricLobe(lobe, true);
        else
            conductorLobe(lobe);
        for (int rb : roughBins) {
            LobeHit h;
            h.roughness(centre(rb), centre(rb));
            h.material().frameBlend = k.frameBlend;
            if (k.dielectric)
                h.dielectric(k.near, k.far);
            else
                h.conductor(1.f, 1e4f);
            for (int cb : cosBins) {
                for (float offset : {0.f, 0.3f / 256.f}) {
                    float const c = centre(cb) + offset;
                    // The second offset tests a cosine away from the bin's middle. Of the chosen
                    // bins this skips just bin 12, where 12.8 / 256 = 0.05 is below 0.1. Bin 255
                    // gives 255.8 / 256 = 0.9992 and stays. The upper limit keeps a cosine above 1
                    // from reaching fromCosine.
                    if (offset != 0.f && (c < 0.1f || c > 1.f))
                        continue;
                    FurnaceResult const f = furnace(lobe, h, fromCosine(c), 9, 200000);
                    EXPECT_NEAR(f.mean, 1.0, 0.005 + 3.0 * f.standardError)
                        << k.name << " roughness " << centre(rb) << " cos " << c;
                }
            }
        }
    }
}

// A sheet at roughness 1 mirrors wo into the upper hemisphere uniformly:
// the distribution the candidates' rejection converges to, drawn without
// failing (eight rejections lost one head-on hit in 256), and its density
// says so: 1/(2π) times the reflection's probability.
TEST(BsdfMSASample, TheRoughestSheetMirrorsUniformlyAndNeverFails)
{
    BsdfMSA lobe;
    dielectricLobe(lobe, false);
    lobe.sheetIor = 1.5f;
    LobeHit h;
    h.dielectric(1.f, 1.5f).roughness(1.f, 1.f);
    double const cosines[] = {1.0, 0.5, 0.1};
    int const total = 2 * 3;
    for (double cw : cosines) {
        float3 const wo = toF(fromCosine(cw, 0.4));
        for (bool given : {false, true}) {
            SCOPED_TRACE(std::string(given ? "given pairs" : "drawn pairs") + ", wo.z " + std::to_string(cw));
            SeededRandom rng(given ? 31 : 30);
            int wrongTries = 0;
            auto sample = [&](double3& wi) {
                float3 m{};
                unsigned tries = 0;
                float c = 0.f;
                if (given) {
                    // When the pairs come from the caller, generateM gets no generator, so the
                    // array has to hold a pair for every candidate it may try.
                    float2 pairs[BsdfMSA::candidateCount];
                    for (float2& u : pairs)
                        u = rng.uniformFloat2();
                    c = lobe.generateM(m, tries, wo, h.ctx, pairs);
                } else {
                    c = lobe.generateM(m, tries, rng, wo, h.ctx, rng.uniformFloat2());
                }
                if (!(c >= 1e-6f))
                    return false;
                // Adds 1 whenever the first candidate was not the one taken. At roughness 1 no
                // draw may need a second.
                wrongTries += tries != 1;
                // generateM returns the cosine between wo and m, and 2cm - wo mirrors wo about m.
                // The normals themselves are not uniform; the mirrored directions are, so those go
                // to the test.
                wi = toD(float3{2.f * c * m.x - wo.x, 2.f * c * m.y - wo.y, 2.f * c * m.z - wo.z});
                return true;
            };
            auto uniform = [](double3 const& wi) { return wi.z > 0.0 ? 0.5 / harness::pi : 0.0; };
            harness::ChiSquareResult const r = harness::chiSquareSphere(sample, uniform, 100000);
            EXPECT_EQ(r.failed, 0u);
            EXPECT_EQ(wrongTries, 0);
            EXPECT_GE(r.pValue, harness::chiSquareThreshold(total))
                << "chi2 " << r.chi2 << " dof " << r.dof << " worst " << r.worst;
        }
        SeededRandom rng(32);
        int reflections = 0;
        for (int i = 0; i < 2000; ++i) {
            BsdfSample s{};
            SpecF f;
            lobe.sample(s, f, rng, h.ctx, wo);
            if (!(s.pdf >= 1e-6f) || s.crossedIor != nullptr)
                continue;
            ++reflections;
            float const p = MicrofacetGGX::ComputeProbabilityBRDF(
                (f.v[0] + f.v[1] + f.v[2] + f.v[3] + f.v[4] + f.v[5] + f.v[6] + f.v[7]) / 8.f);
            // Dividing by the chance of choosing reflection leaves the density of the direction
            // alone, 0.5 / π or about 0.159, whatever the direction.
            ASSERT_NEAR(s.pdf / p, 0.5 / harness::pi, 2e-4 / harness::pi) << "wo.z " << cw;
            BsdfContribution e{};
            lobe.evaluate(e, s.wi, wo, h.ctx, -1.f);
            ASSERT_NEAR(e.pdf, s.pdf, 1e-4f * s.pdf) << "wo.z " << cw;
        }
        EXPECT_GT(reflections, 20) << "wo.z " << cw;
    }
}

TEST(BsdfMSASample, SpecialEvents)
{
    float3 const wo = toF(unitD(0.3, 0.2, 0.9));
    float3 const z{0.f, 0.f, 1.f};

    // Index-matched, F 0.04: p = 0.125.
    {
        BsdfMSA lobe;
        dielectricLobe(lobe);
        LobeHit h;
        h.dielectric(1.5f, 1.5f).roughness(0.3f, 0.3f);
        SpecF const F = specFilled(0.04f);
        BsdfSample pass{};
        // The event number 0.5 is not below p, so the draw goes through. Its density is 1 - p =
        // 0.875 and its weight 0.96 / 0.875, about 1.097. With equal indices the ray does not
        // bend, so wi is exactly -wo.
        lobe.sampleMicrofacetWithFM(pass, F, wo, z, h.ctx, 0.5f, -1.f);
        EXPECT_NEAR(pass.pdf, 0.875f, 1e-6f);
        EXPECT_NEAR(pass.weight.v[2], 0.96f / 0.875f, 1e-5f);
        EXPECT_EQ(pass.smoothness, -1.f);
        EXPECT_EQ(pass.crossedIor, h.ctx.iorFar);
        EXPECT_FLOAT_EQ(pass.wi.x, -wo.x);
        EXPECT_FLOAT_EQ(pass.wi.z, -wo.z);

        BsdfSample refl{};
        lobe.sampleMicrofacetWithFM(refl, F, wo, z, h.ctx, 0.1f, -1.f);
        SpecF bare;
        float3 const r{-wo.x, -wo.y, wo.z};
        // evaluateBRDF gives the reflection's density and weight before any choice of event. The
        // sampler must multiply the density by p and divide the weight by p, which leaves their
        // product unchanged.
        float const pdf = lobe.microfacet.evaluateBRDF(bare, F, r, wo, z, h.ctx.hitRoughness);
        EXPECT_NEAR(refl.pdf, pdf * 0.125f, 1e-5f * pdf);
        EXPECT_NEAR(refl.weight.v[0], bare.v[0] / 0.125f, 1e-5f);
        EXPECT_EQ(refl.crossedIor, nullptr);
        EXPECT_EQ(refl.wavelengthIndex, 0xff);

        // The double path: pass-through with both densities q.
        BsdfSampleBPT passD{};
        ASSERT_TRUE(lobe.sampleMicrofacetWithFM(passD, F, toD(wo), toD(z), h.ctx, 0.5, true, true, -1.f));
        EXPECT_NEAR(passD.pdf, 0.875, 1e-6);
        EXPECT_NEAR(passD.pdfReverse, 0.875, 1e-6);
        EXPECT_NEAR(passD.weightReverse.v[0], 0.96f / 0.875f, 1e-5f);
    }
    // Near-specular: a plain pass-through, whether or not the hit was given
    // an inner index. A glass entered from the open is given none; refracting
    // into it after a rough bounce would count the light the rough vertex's
    // direct lighting already saw through it a second time.
    for (std::uint32_t const flags : {0u, std::uint32_t(hitNoInnerIor)}) {
        SCOPED_TRACE(flags);
        BsdfMSA lobe;
        dielectricLobe(lobe);
        LobeHit h;
        h.dielectric(1.f, 1.5f);
        h.ctx.hitRoughness = float2{0.1f, 0.1f};
        h.ctx.hitSmoothness = 0.99604f;
        h.material().frameBlend = 0.f;
        h.material().hitFlags = flags;
        SeededRandom rng(3);
        // Twenty draws with varying event numbers must give the same result, which shows that no
        // choice between reflection and refraction is made here.
        for (int i = 0; i < 20; ++i) {
            BsdfSample s{};
            SpecF f;
            lobe.sample(s, f, rng, h.ctx, wo);
            EXPECT_EQ(s.pdf, 1.f);
            EXPECT_EQ(s.weight.v[4], 1.f);
            EXPECT_EQ(s.smoothness, -1.f);
        }
    }
    // An abandoned refraction (exiting, the refracted direction would stay
    // above) reflects with its weight not divided by p.
    {
        BsdfMSA lobe;
        dielectricLobe(lobe);
        LobeHit h;
        h.dielectric(1.5f, 1.f).roughness(0.5f, 0.5f);
        float3 const woA = toF(fromCosine(0.5));
        // wo is 60 degrees from the surface normal and m is 19, so they are 41 degrees apart and c
        // is about 0.755. Then k is about 0.032, so refraction exists, and tau about 0.954. The
        // refracted z is 0.954 * 0.946 - 1.5 * 0.5, about 0.15, which is still above the surface.
        // The two assertions below keep this setup honest if the angles are changed.
        float3 const m = toF(fromCosine(std::cos(19.0 * 3.141592653589793 / 180.0)));
        float const c = m.x * woA.x + m.y * woA.y + m.z * woA.z;
        float const ratio = 1.5f;
        float const k = ratio * ratio * (c * c - 1.f) + 1.f;
        ASSERT_GE(k, 0.f);
        float const tau = ratio * c - std::sqrt(k);
        ASSERT_GE(tau * m.z - ratio * woA.z, -1e-6f) << "the refraction stays above";
        SpecF const F = specFilled(0.5f);
        BsdfSample s{};
        lobe.sampleMicrofacetWithFM(s, F, woA, m, h.ctx, 0.9f, -1.f);
        ASSERT_GE(s.pdf, 1e-6f);
        float3 const r{2.f * c * m.x - woA.x, 2.f * c * m.y - woA.y, 2.f * c * m.z - woA.z};
        SpecF bare;
        float const pdf = lobe.microfacet.evaluateBRDF(bare, F, r, woA, m, h.ctx.hitRoughness);
        EXPECT_EQ(s.crossedIor, nullptr);
        EXPECT_NEAR(s.pdf, pdf, 1e-5f * pdf);
        EXPECT_NEAR(s.weight.v[0], bare.v[0], 1e-6f);
    }
    // Total internal reflection: no sample in the float path; the double
    // refraction-only sampler reports a reflection as pdf −1 and failure.
    {
        BsdfMSA lobe;
        dielectricLobe(lobe);
        LobeHit h;
        h.dielectric(1.5f, 1.f).roughness(0.3f, 0.3f);
        float3 const woT = toF(fromCosine(0.3));
        SpecF const F = specFilled(0.5f);
        BsdfSample s{};
        // Starts from a density that looks valid, so the check for 0 proves that the sampler wrote
        // it.
        s.pdf = 5.f;
        lobe.sampleMicrofacetWithFM(s, F, woT, z, h.ctx, 0.9f, -1.f);
        EXPECT_EQ(s.pdf, 0.f);
        BsdfSampleBPT bare{};
        // The same total reflection gives two outcomes: sampleMicrofacetBtdfWithFM succeeds with a
        // direction above the surface, while sampleBtdfWithFM refuses it. A caller of the first
        // must look at crossedIor to know which side the ray left on.
        ASSERT_TRUE(lobe.sampleMicrofacetBtdfWithFM(bare, F, toD(woT), toD(z), h.ctx, true));
        EXPECT_EQ(bare.crossedIor, nullptr);
        EXPECT_GT(bare.wi.z, 0.0);
        BsdfSampleBPT d{};
        EXPECT_FALSE(lobe.sampleBtdfWithFM(d, F, toD(woT), toD(z), h.ctx, true));
        EXPECT_EQ(d.pdf, -1.0);
    }
    // A dispersive refraction keeps its wavelength; reflections keep all.
    {
        BsdfMSA lobe;
        dielectricLobe(lobe).microfacet.dispersionOn = true;
        LobeHit h;
        h.dielectric(1.f, 1.5f).roughness(0.3f, 0.3f);
        h.ctx.heroLane = 5;
        SpecF const F = specFilled(0.3f);
        BsdfSample refr{}, refl{};
        lobe.sampleMicrofacetWithFM(refr, F, wo, z, h.ctx, 0.9f, -1.f);
        lobe.sampleMicrofacetWithFM(refl, F, wo, z, h.ctx, 0.1f, -1.f);
        ASSERT_NE(refr.crossedIor, nullptr);
        EXPECT_EQ(refr.wavelengthIndex, 5);
        EXPECT_EQ(refl.wavelengthIndex, 0xff);
        BsdfSampleBPT refrD{};
        ASSERT_TRUE(lobe.sampleMicrofacetWithFM(refrD, F, toD(wo), toD(z), h.ctx, 0.9, true, true, -1.f));
        EXPECT_EQ(refrD.wavelengthIndex, 5);
        // refr still holds index 5 from the dispersive draw, so reading 0xff afterwards shows that
        // the sampler resets the field.
        lobe.microfacet.dispersionOn = false;
        lobe.sampleMicrofacetWithFM(refr, F, wo, z, h.ctx, 0.9f, -1.f);
        EXPECT_EQ(refr.wavelengthIndex, 0xff);
    }
    // The Lambert fallback.
    {
        BsdfMSA lobe;
        LobeHit h;
        h.conductor(0.f, 0.f);
        h.ctx.asLambert = true;
        h.ctx.iorValues = specFilled(0.6f);
        // The first number sets the tilt: sqrt(0.75) across and sqrt(1 - 0.75) = 0.5 up; the
        // second, 0.25, lands on the x axis. The density is cosine over π, which cancels against
        // the Lambert value, so the weight is the plain reflectance 0.6 that this mode reads from
        // iorValues.
        ScriptedRandom rng({0.75, 0.25});
        BsdfSample s{};
        SpecF f;
        lobe.sample(s, f, rng, h.ctx, wo);
        EXPECT_NEAR(s.wi.x, std::sqrt(0.75f), 1e-6f);
        EXPECT_NEAR(s.wi.y, 0.f, 1e-6f);
        EXPECT_NEAR(s.wi.z, 0.5f, 1e-6f);
        EXPECT_NEAR(s.pdf, 0.5f / piF, 1e-7f);
        EXPECT_EQ(s.weight.v[0], 0.6f);
        EXPECT_EQ(f.v[0], 0.6f);
    }
}

TEST(BsdfMSASample, DualSampleStatusCodes)
{
    double3 const wo = unitD(0.3, 0.0, 0.9);
    double3 const z{0.0, 0.0, 1.0};
    struct Case {
        char const* name;
        float near, far;
        // F is handed to the sampler as it stands and not worked out from the indices, which makes
        // combinations such as F 0 under total reflection possible.
        float F;
        double3 wo;
        double3 m;
        unsigned code;
    };
    // In the first row m·wo has the sign of -0.3 + 0.045, so m faces away. In the last, c is about
    // 0.010 and the mirrored z is 2 * 0.010 * 0.999 - 0.05, about -0.03, below the surface. At
    // cosine 0.3 from 1.5 into 1 the refraction does not exist, which leaves F to decide between
    // codes 2 and 3.
    Case const cases[] = {
        {"m faces away", 1.f, 1.5f, 0.04f, wo, unitD(-1.0, 0.0, 0.05), 5},
        {"both", 1.f, 1.5f, 0.3f, wo, z, 0},
        {"refraction only (F 0)", 1.f, 1.5f, 0.f, wo, z, 1},
        {"reflection only (total reflection)", 1.5f, 1.f, 0.5f, fromCosine(0.3), z, 2},
        {"neither (F 0, total reflection)", 1.5f, 1.f, 0.f, fromCosine(0.3), z, 3},
        {"mirror below the horizon", 1.f, 1.5f, 0.3f, fromCosine(0.05), unitD(-0.04, 0.0, 1.0), 4},
    };
    for (Case const& c : cases) {
        BsdfMSA lobe;
        dielectricLobe(lobe, false);
        LobeHit h;
        h.dielectric(c.near, c.far).roughness(0.4f, 0.4f);
        BsdfSampleBPT reflection{}, refraction{};
        // Both densities start at 9 so that an output left untouched would look valid. For codes
        // 3, 4 and 5 the call has to bring both below 1e-6, and for 1 and 2 the one that was not
        // made.
        reflection.pdf = refraction.pdf = 9.0;
        unsigned const code =
            lobe.dualSampleWithFM(reflection, refraction, specFilled(c.F), c.wo, c.m, h.ctx, true);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(reflection.pdf >= 1e-6, c.code == 0 || c.code == 2) << c.name;
        EXPECT_EQ(refraction.pdf >= 1e-6, c.code == 0 || c.code == 1) << c.name;
        if (c.code == 0 || c.code == 2) {
            EXPECT_EQ(reflection.crossedIor, nullptr) << c.name;
            EXPECT_GT(reflection.wi.z, 0.0) << c.name;
        }
        if (c.code == 0 || c.code == 1) {
            EXPECT_EQ(refraction.crossedIor, h.ctx.iorFar) << c.name;
            EXPECT_LT(refraction.wi.z, 0.0) << c.name;
        }
    }
}

} // namespace
