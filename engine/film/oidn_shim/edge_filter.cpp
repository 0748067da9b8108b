#include "engine/film/oidn_shim/edge_filter.h"
#include "engine/threads/checker_handover.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <new>

namespace tq::quelt::oidn_shim::impl {

namespace {

// B3-spline taps of the wavelet: smooth, and separable into 5 x 5 (the
// passes leave out the four corners).
constexpr float kTaps[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};

// Added to the albedo before dividing by it: a black albedo must not turn
// the slightest colour into a huge value.
constexpr float kAlbedoFloor = 0.02f;
// Smallest noise variance a pixel is taken to have: an image free of noise
// is then left as it is instead of divided by zero.
constexpr float kVarianceFloor = 1e-8f;

// Edge-stopping strengths. Colour: a difference of kColorSigmas times the
// expected noise of the difference gets weight 1/e^0.5. Normals: weight
// falls as exp(-k (1 - cos angle)). Albedo: a Gaussian of the RGB distance.
constexpr float kColorSigmas = 3.0f;
constexpr float kNormalClean = 64.0f;
constexpr float kNormalNoisy = 8.0f;
constexpr float kAlbedoSigmaClean = 0.15f;
constexpr float kAlbedoSigmaNoisy = 0.3f;
constexpr float kAuxSigmas = 1.5f;

// Pixels of a row handled together, so the planes' pieces that all 25 taps
// read stay in cache.
constexpr std::uint32_t kBlock = 256;

// exp(x) for x <= 0. The weights need about four digits, not the library's
// exactness, and this runs for every tap; written without branches or calls
// so the loops over a row vectorise.
inline float expNegative(float x) noexcept
{
    x = x < -80.0f ? -80.0f : x;
    float const t = x * 1.44269504f;
    // Shifted positive, truncation is the floor.
    int const whole = int(t + 128.0f) - 128;
    float const f = t - float(whole);
    float p = 1.33335581e-3f;
    p = p * f + 9.61812911e-3f;
    p = p * f + 5.55041087e-2f;
    p = p * f + 2.40226507e-1f;
    p = p * f + 6.93147182e-1f;
    p = p * f + 1.0f;
    return p * std::bit_cast<float>(std::uint32_t(whole + 127) << 23);
}

// log(1 + y) for y >= 0 to about five digits: exponent and mantissa split,
// then the atanh series of the mantissa's log.
inline float log1pPositive(float y) noexcept
{
    float const z = 1.0f + std::min(y, 1e30f);
    std::uint32_t const bits = std::bit_cast<std::uint32_t>(z);
    float const exponent = float(int(bits >> 23) - 127);
    float const m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
    float const r = (m - 1.0f) / (m + 1.0f);
    float const r2 = r * r;
    float const series = r * (2.0f + r2 * (2.0f / 3.0f + r2 * (2.0f / 5.0f + r2 * (2.0f / 7.0f))));
    return exponent * 0.693147181f + series;
}

float finiteOr0(float v) noexcept
{
    return std::isfinite(v) ? v : 0.0f;
}

float clamp01(float v) noexcept
{
    return std::clamp(v, 0.0f, 1.0f);
}

template <class F>
void forRows(std::uint32_t height, F const& body)
{
    CheckerHandOver handOver;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height, 2),
                      handOver.body([&](tbb::blocked_range<std::uint32_t> const& rows) {
                          for (std::uint32_t y = rows.begin(); y != rows.end(); ++y)
                              body(y);
                      }));
    handOver.joined();
}

// Whole-image float planes, one allocation.
class Planes {
public:
    bool create(std::size_t pixels, int count)
    {
        m_pixels = pixels;
        m_memory.reset(new (std::nothrow) float[pixels * std::size_t(count)]);
        return m_memory != nullptr;
    }
    float* operator[](int i) const noexcept { return m_memory.get() + m_pixels * std::size_t(i); }

private:
    std::size_t m_pixels = 0;
    std::unique_ptr<float[]> m_memory;
};

// The filtered signal: the values being averaged, the signal the colour
// edges are measured on (the values themselves, or their log), and the
// noise variance of that signal. `g` points at `v` when they are the same.
struct Signal {
    float* v[3];
    float* g[3];
    float* var;
};

// Guide planes; `normalValid` is 1 where a pixel has a normal, else 0.
struct Guides {
    float* n[3];
    float* normalValid;
    float* a[3];
};

struct Domain {
    bool log = false;
    float scale = 1.0f;
};

[[gnu::always_inline]] inline void setSignalRow(Signal const& s, Domain const& domain, std::size_t begin, std::size_t end)
{
    if (!domain.log)
        return;
    for (int c = 0; c < 3; ++c) {
        float const* __restrict v = s.v[c];
        float* __restrict g = s.g[c];
        for (std::size_t p = begin; p < end; ++p)
            g[p] = log1pPositive(domain.scale * std::max(v[p], 0.0f));
    }
}

float cosineOf(Guides const& gd, std::size_t p, std::size_t q)
{
    return gd.n[0][p] * gd.n[0][q] + gd.n[1][p] * gd.n[1][q] + gd.n[2][p] * gd.n[2][q] +
           (1.0f - gd.normalValid[p]) * (1.0f - gd.normalValid[q]);
}

// The noise variance of each pixel's signal, robust against edges: half the
// median of the squared differences to the four direct neighbours that lie
// on the same surface (a straight edge passes by one of them), then averaged
// over 5 x 5 so a single pixel's guess does not decide its weights.
void estimateVariance(Signal const& s, Guides const* guides, float* work, std::uint32_t w, std::uint32_t h)
{
    forRows(h, [&](std::uint32_t y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t const p = std::size_t(y) * w + x;
            float diffs[4];
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    long const xx = long(x) + dx;
                    long const yy = long(y) + dy;
                    if ((dx != 0) == (dy != 0) || xx < 0 || yy < 0 || xx >= long(w) || yy >= long(h))
                        continue;
                    std::size_t const q = std::size_t(yy) * w + std::size_t(xx);
                    if (guides != nullptr && cosineOf(*guides, p, q) < 0.9f)
                        continue;
                    float d = 0.0f;
                    for (int c = 0; c < 3; ++c) {
                        float const e = s.g[c][p] - s.g[c][q];
                        d += e * e;
                    }
                    diffs[n++] = d / 6.0f;
                }
            }
            // At most four values: an insertion sort.
            for (int i = 1; i < n; ++i) {
                float const v = diffs[i];
                int j = i;
                for (; j > 0 && diffs[j - 1] > v; --j)
                    diffs[j] = diffs[j - 1];
                diffs[j] = v;
            }
            work[p] = n > 0 ? diffs[n / 2] : 0.0f;
        }
    });
    forRows(h, [&](std::uint32_t y) {
        std::uint32_t const y0 = y >= 2 ? y - 2 : 0;
        std::uint32_t const y1 = std::min(h - 1, y + 2);
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t const x0 = x >= 2 ? x - 2 : 0;
            std::uint32_t const x1 = std::min(w - 1, x + 2);
            float sum = 0.0f;
            for (std::uint32_t yy = y0; yy <= y1; ++yy)
                for (std::uint32_t xx = x0; xx <= x1; ++xx)
                    sum += work[std::size_t(yy) * w + xx];
            s.var[std::size_t(y) * w + x] = sum / float((y1 - y0 + 1) * (x1 - x0 + 1));
        }
    });
}

struct PassWeights {
    float colour = 0.0f; // multiplies the normalised squared colour distance
    float normal = 0.0f;
    float albedo = 0.0f;
};

// Adds one tap (row offset `dq` from p) to the sums of pixels [x0, x1) of a
// row starting at `row`.
template <bool Guided>
[[gnu::always_inline]] inline void addTap(Signal const& in, Guides const& gd, float const* __restrict colourScale, float weight, PassWeights const& k,
            std::size_t row, std::ptrdiff_t dq, std::uint32_t x0, std::uint32_t x1, float* __restrict acc0,
            float* __restrict acc1, float* __restrict acc2, float* __restrict weights, float* __restrict varAcc)
{
    float const* __restrict pg0 = in.g[0] + row;
    float const* __restrict pg1 = in.g[1] + row;
    float const* __restrict pg2 = in.g[2] + row;
    float const* __restrict qg0 = in.g[0] + row + dq;
    float const* __restrict qg1 = in.g[1] + row + dq;
    float const* __restrict qg2 = in.g[2] + row + dq;
    float const* __restrict qv0 = in.v[0] + row + dq;
    float const* __restrict qv1 = in.v[1] + row + dq;
    float const* __restrict qv2 = in.v[2] + row + dq;
    float const* __restrict qvar = in.var + row + dq;
    float const* __restrict pn0 = Guided ? gd.n[0] + row : nullptr;
    float const* __restrict pn1 = Guided ? gd.n[1] + row : nullptr;
    float const* __restrict pn2 = Guided ? gd.n[2] + row : nullptr;
    float const* __restrict pnv = Guided ? gd.normalValid + row : nullptr;
    float const* __restrict pa0 = Guided ? gd.a[0] + row : nullptr;
    float const* __restrict pa1 = Guided ? gd.a[1] + row : nullptr;
    float const* __restrict pa2 = Guided ? gd.a[2] + row : nullptr;
    float const* __restrict qn0 = Guided ? gd.n[0] + row + dq : nullptr;
    float const* __restrict qn1 = Guided ? gd.n[1] + row + dq : nullptr;
    float const* __restrict qn2 = Guided ? gd.n[2] + row + dq : nullptr;
    float const* __restrict qnv = Guided ? gd.normalValid + row + dq : nullptr;
    float const* __restrict qa0 = Guided ? gd.a[0] + row + dq : nullptr;
    float const* __restrict qa1 = Guided ? gd.a[1] + row + dq : nullptr;
    float const* __restrict qa2 = Guided ? gd.a[2] + row + dq : nullptr;
    for (std::uint32_t x = x0; x < x1; ++x) {
        float const d0 = qg0[x] - pg0[x];
        float const d1 = qg1[x] - pg1[x];
        float const d2 = qg2[x] - pg2[x];
        float e = (d0 * d0 + d1 * d1 + d2 * d2) * colourScale[x];
        if constexpr (Guided) {
            float const cosine =
                pn0[x] * qn0[x] + pn1[x] * qn1[x] + pn2[x] * qn2[x] + (1.0f - pnv[x]) * (1.0f - qnv[x]);
            float const a0 = qa0[x] - pa0[x];
            float const a1 = qa1[x] - pa1[x];
            float const a2 = qa2[x] - pa2[x];
            e -= k.normal * (1.0f - cosine) + k.albedo * (a0 * a0 + a1 * a1 + a2 * a2);
        }
        float const wq = weight * expNegative(e);
        acc0[x] += wq * qv0[x];
        acc1[x] += wq * qv1[x];
        acc2[x] += wq * qv2[x];
        weights[x] += wq;
        varAcc[x] += wq * wq * qvar[x];
    }
}

struct RowJob {
    Signal const& in;
    Signal const& out;
    Guides const& gd;
    float const* colourScale;
    float* weights;
    std::uint32_t w, h, step;
    PassWeights const& k;
    Domain const& domain;
};

// One row of a wavelet pass. Each pixel sums its taps in the same order
// whatever block or thread it falls in.
template <bool Guided>
[[gnu::always_inline]] inline void filterRow(RowJob const& job, std::uint32_t y)
{
    auto const& [in, out, gd, colourScale, weights, w, h, step, k, domain] = job;
    std::size_t const row = std::size_t(y) * w;
    float* acc0 = out.v[0] + row;
    float* acc1 = out.v[1] + row;
    float* acc2 = out.v[2] + row;
    float* varAcc = out.var + row;
    float* ws = weights + row;
    float const* cs = colourScale + row;
    for (std::uint32_t b0 = 0; b0 < w; b0 += kBlock) {
        std::uint32_t const b1 = std::min(w, b0 + kBlock);
        for (std::uint32_t x = b0; x < b1; ++x)
            acc0[x] = acc1[x] = acc2[x] = varAcc[x] = ws[x] = 0.0f;
        for (int j = 0; j < 5; ++j) {
            long const dy = long(j - 2) * long(step);
            if (long(y) + dy < 0 || long(y) + dy >= long(h))
                continue;
            for (int i = 0; i < 5; ++i) {
                // The corners carry 4/256 of the kernel's weight: not worth
                // a sixth of the work.
                if ((j == 0 || j == 4) && (i == 0 || i == 4))
                    continue;
                long const dx = long(i - 2) * long(step);
                // Pixels of the block whose tap lies inside the row.
                long const lo = std::max(long(b0), -dx);
                long const hi = std::min(long(b1), long(w) - dx);
                if (lo >= hi)
                    continue;
                addTap<Guided>(in, gd, cs, kTaps[j] * kTaps[i], k, row, std::ptrdiff_t(dy * long(w) + dx),
                               std::uint32_t(lo), std::uint32_t(hi), acc0, acc1, acc2, ws, varAcc);
            }
        }
        // The centre tap has weight 9/64, so the sum is never 0.
        for (std::uint32_t x = b0; x < b1; ++x) {
            float const inv = 1.0f / ws[x];
            acc0[x] *= inv;
            acc1[x] *= inv;
            acc2[x] *= inv;
            varAcc[x] *= inv * inv;
        }
    }
    setSignalRow(out, domain, row, row + w);
}

// The row filter is built for the baseline and for AVX2 processors; the
// loader picks one (the same arithmetic lane by lane, no fused operations).
// Not under ThreadSanitizer: the loader runs the choosing function before the
// sanitizer's runtime is up, and the instrumented function then crashes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QUELT_ROW_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define QUELT_ROW_CLONES
#endif

QUELT_ROW_CLONES void filterRowGuided(RowJob const& job, std::uint32_t y)
{
    filterRow<true>(job, y);
}

QUELT_ROW_CLONES void filterRowPlain(RowJob const& job, std::uint32_t y)
{
    filterRow<false>(job, y);
}

// One wavelet pass of stride `step` from `in` to `out`.
template <bool Guided>
void waveletPass(Signal const& in, Signal const& out, Guides const& gd, float* colourScale, float* weights,
                 std::uint32_t w, std::uint32_t h, std::uint32_t step, PassWeights const& k, Domain const& domain)
{
    // The variance that scales each pixel's colour distances, smoothed over
    // its direct neighbours.
    forRows(h, [&](std::uint32_t y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            float varSum = 0.0f;
            float varWeight = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                long const yy = long(y) + dy;
                if (yy < 0 || yy >= long(h))
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    long const xx = long(x) + dx;
                    if (xx < 0 || xx >= long(w))
                        continue;
                    float const t = kTaps[dy + 2] * kTaps[dx + 2];
                    varSum += t * in.var[std::size_t(yy) * w + std::size_t(xx)];
                    varWeight += t;
                }
            }
            colourScale[std::size_t(y) * w + x] = -k.colour / (2.0f * varSum / varWeight + kVarianceFloor);
        }
    });

    RowJob const job{in, out, gd, colourScale, weights, w, h, step, k, domain};
    forRows(h, [&](std::uint32_t y) {
        if constexpr (Guided)
            filterRowGuided(job, y);
        else
            filterRowPlain(job, y);
    });
}

// Mean luminance of the image, summed row by row and then over the rows in
// order, so the figure is the same for every thread count.
float meanLuminance(Signal const& s, std::uint32_t w, std::uint32_t h, double* rowSums)
{
    forRows(h, [&](std::uint32_t y) {
        double sum = 0.0;
        std::size_t const row = std::size_t(y) * w;
        for (std::uint32_t x = 0; x < w; ++x)
            sum += 0.2126 * s.v[0][row + x] + 0.7152 * s.v[1][row + x] + 0.0722 * s.v[2][row + x];
        rowSums[y] = sum;
    });
    double total = 0.0;
    for (std::uint32_t y = 0; y < h; ++y)
        total += rowSums[y];
    return float(total / (double(w) * double(h)));
}

// The log domain compresses around the image's own brightness, so the same
// scene gives the same weights at any exposure.
bool makeDomain(bool hdr, Signal const& s, std::uint32_t w, std::uint32_t h, Domain& domain)
{
    domain = Domain{};
    if (!hdr)
        return true;
    std::unique_ptr<double[]> rowSums(new (std::nothrow) double[h]);
    if (!rowSums)
        return false;
    float const mean = meanLuminance(s, w, h, rowSums.get());
    domain.log = true;
    domain.scale = mean > 1e-20f && std::isfinite(mean) ? 1.0f / mean : 1.0f;
    return true;
}

// Planes of both signals (ping and pong), the guides and the per-pass work.
struct Workspace {
    Planes planes;
    Signal a{}, b{};
    Guides guides{};
    float* colourScale = nullptr;
    float* weights = nullptr;

    bool create(std::size_t n, bool log, bool guided)
    {
        int const signalPlanes = log ? 7 : 4;
        if (!planes.create(n, 2 * signalPlanes + (guided ? 7 : 0) + 2))
            return false;
        int next = 0;
        for (Signal* s : {&a, &b}) {
            for (int c = 0; c < 3; ++c)
                s->v[c] = planes[next++];
            for (int c = 0; c < 3; ++c)
                s->g[c] = log ? planes[next++] : s->v[c];
            s->var = planes[next++];
        }
        if (guided) {
            for (int c = 0; c < 3; ++c)
                guides.n[c] = planes[next++];
            guides.normalValid = planes[next++];
            for (int c = 0; c < 3; ++c)
                guides.a[c] = planes[next++];
        }
        colourScale = planes[next++];
        weights = planes[next++];
        return true;
    }
};

template <bool Guided>
Signal const& runPasses(Workspace& ws, std::uint32_t w, std::uint32_t h, int passes, PassWeights const& k,
                        Domain const& domain)
{
    Signal const* from = &ws.a;
    Signal const* to = &ws.b;
    for (int i = 0; i < passes; ++i) {
        waveletPass<Guided>(*from, *to, ws.guides, ws.colourScale, ws.weights, w, h, 1u << i, k, domain);
        std::swap(from, to);
    }
    return *from;
}

} // namespace

int colorPasses(int quality) noexcept
{
    switch (quality) {
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return 4;
    }
}

bool denoiseColor(EdgeFilterSettings const& settings, PixelView const& color, PixelView const* albedo,
                  PixelView const* normal, PixelView const& output)
{
    std::uint32_t const w = settings.width;
    std::uint32_t const h = settings.height;
    std::size_t const n = std::size_t(w) * h;
    if (n == 0)
        return true;
    bool const guided = albedo != nullptr || normal != nullptr;
    Workspace ws;
    if (!ws.create(n, settings.hdr, guided))
        return false;
    Signal const& s = ws.a;
    Guides const& gd = ws.guides;

    // Read everything first: colour and output may be the same memory.
    forRows(h, [&](std::uint32_t y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t const p = std::size_t(y) * w + x;
            float3 const c = color.load(x, y);
            float3 divisor{1.0f, 1.0f, 1.0f};
            if (guided) {
                float3 al{0.0f, 0.0f, 0.0f};
                if (albedo != nullptr) {
                    float3 const raw = albedo->load(x, y);
                    al = {clamp01(finiteOr0(raw.x)), clamp01(finiteOr0(raw.y)), clamp01(finiteOr0(raw.z))};
                    divisor = {al.x + kAlbedoFloor, al.y + kAlbedoFloor, al.z + kAlbedoFloor};
                }
                gd.a[0][p] = al.x;
                gd.a[1][p] = al.y;
                gd.a[2][p] = al.z;
                float3 nv{0.0f, 0.0f, 0.0f};
                if (normal != nullptr) {
                    float3 const raw = normal->load(x, y);
                    nv = {finiteOr0(raw.x), finiteOr0(raw.y), finiteOr0(raw.z)};
                }
                float const len = std::sqrt(nv.x * nv.x + nv.y * nv.y + nv.z * nv.z);
                bool const valid = len > 1e-6f;
                gd.n[0][p] = valid ? nv.x / len : 0.0f;
                gd.n[1][p] = valid ? nv.y / len : 0.0f;
                gd.n[2][p] = valid ? nv.z / len : 0.0f;
                gd.normalValid[p] = valid ? 1.0f : 0.0f;
            }
            s.v[0][p] = std::max(finiteOr0(c.x), 0.0f) / divisor.x;
            s.v[1][p] = std::max(finiteOr0(c.y), 0.0f) / divisor.y;
            s.v[2][p] = std::max(finiteOr0(c.z), 0.0f) / divisor.z;
        }
    });

    Domain domain;
    if (!makeDomain(settings.hdr, s, w, h, domain))
        return false;
    forRows(h, [&](std::uint32_t y) { setSignalRow(s, domain, std::size_t(y) * w, std::size_t(y + 1) * w); });
    estimateVariance(s, guided ? &gd : nullptr, ws.weights, w, h);

    PassWeights k;
    k.colour = 1.0f / (2.0f * kColorSigmas * kColorSigmas);
    float const albedoSigma = settings.cleanAux ? kAlbedoSigmaClean : kAlbedoSigmaNoisy;
    k.normal = normal != nullptr ? (settings.cleanAux ? kNormalClean : kNormalNoisy) : 0.0f;
    k.albedo = albedo != nullptr ? 1.0f / (2.0f * albedoSigma * albedoSigma) : 0.0f;
    int const passes = colorPasses(settings.quality);
    Signal const& result = guided ? runPasses<true>(ws, w, h, passes, k, domain)
                                  : runPasses<false>(ws, w, h, passes, k, domain);

    forRows(h, [&](std::uint32_t y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t const p = std::size_t(y) * w + x;
            float3 divisor{1.0f, 1.0f, 1.0f};
            if (albedo != nullptr)
                divisor = {gd.a[0][p] + kAlbedoFloor, gd.a[1][p] + kAlbedoFloor, gd.a[2][p] + kAlbedoFloor};
            output.store(x, y, {result.v[0][p] * divisor.x, result.v[1][p] * divisor.y, result.v[2][p] * divisor.z});
        }
    });
    return true;
}

bool denoiseAux(EdgeFilterSettings const& settings, AuxKind kind, PixelView const& input, PixelView const& output)
{
    std::uint32_t const w = settings.width;
    std::uint32_t const h = settings.height;
    std::size_t const n = std::size_t(w) * h;
    if (n == 0)
        return true;
    Workspace ws;
    if (!ws.create(n, false, false))
        return false;
    Signal const& s = ws.a;
    forRows(h, [&](std::uint32_t y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t const p = std::size_t(y) * w + x;
            float3 const v = input.load(x, y);
            s.v[0][p] = finiteOr0(v.x);
            s.v[1][p] = finiteOr0(v.y);
            s.v[2][p] = finiteOr0(v.z);
        }
    });
    estimateVariance(s, nullptr, ws.weights, w, h);
    PassWeights k;
    k.colour = 1.0f / (2.0f * kAuxSigmas * kAuxSigmas);
    Signal const& result = runPasses<false>(ws, w, h, settings.quality == 4 ? 1 : 2, k, Domain{});
    forRows(h, [&](std::uint32_t y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t const p = std::size_t(y) * w + x;
            float3 v{result.v[0][p], result.v[1][p], result.v[2][p]};
            if (kind == AuxKind::Albedo)
                v = {clamp01(v.x), clamp01(v.y), clamp01(v.z)};
            output.store(x, y, v);
        }
    });
    return true;
}

} // namespace tq::quelt::oidn_shim::impl
