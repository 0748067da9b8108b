// Creation of a GGX lobe from node inputs, the roughness and film caches and
// the per-hit lookups of roughness and index. Everything constant is folded
// into 256-bin tables at creation so a hit only reads by bin.

#include "engine/bsdf/microfacet_ggx.h"

#include "engine/base/evaluate_context.h"
#include "engine/colour/spectrum_tools.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq::quelt {

namespace {

constexpr double degToRad = 3.141592653589793 / 180.0;
// Both bits are cleared before scalarMode is set, so a mode left over from an earlier evaluation
// can't mix with the scalar one.
constexpr std::uint32_t modeBits = 0x02 | 0x04;
constexpr std::uint32_t scalarMode = 0x02;

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

// A null input reads as 0, so callers that need another default must test for null themselves, as
// the Abbe number does.
float readReal(quelt_sdk::Input const& input)
{
    return input.isNull() ? 0.f : static_cast<float>(input.asReal(false, nullptr));
}

// The node is asked whether the input exists before it is fetched; an absent name yields a null
// input, which readReal turns into 0.
quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name)) : quelt_sdk::Input();
}

// Gives a null node when the input is unconnected or its output is null, so isType can take the
// result without a further test.
quelt_sdk::Node sourceNode(quelt_sdk::Input const& input)
{
    if (!isConnected(input))
        return quelt_sdk::Node();
    quelt_sdk::Output const output = input.output();
    return output.isNull() ? quelt_sdk::Node() : output.node();
}

bool isType(quelt_sdk::Node const& node, char const* type)
{
    return !node.isNull() && std::strcmp(node.type().buf(), type) == 0;
}

// The input evaluated as a plain scalar through the hit's context.
float evaluateScalar(EvaluateContext& ctx, quelt_sdk::Input const& input)
{
    // The context is left pointing at this input with the scalar mode set; nothing is restored
    // afterwards. The other flag bits are kept.
    ctx.setInputAndOutput(input);
    ctx.flags = (ctx.flags & ~modeBits) | scalarMode;
    return ctx.asFloat();
}

// The lower bound keeps the squared widths above 0, since distributionF divides by them or by
// terms built from them.
float clampRoughness(float r) noexcept
{
    // Written so that NaN lands on the lower bound.
    return r >= 0.001f ? (r <= 1.f ? r : 1.f) : 0.001f;
}

// The pair stretched along the bitangent by an anisotropy in (0, 1].
float2 anisotropic(float2 r, float anisotropy) noexcept
{
    // The widths are the squares of the roughness, so a fourth root here makes their ratio exactly
    // 1 - 0.9 * anisotropy before clamping. At anisotropy 1, q is about 0.562: a roughness of 0.3
    // becomes about 0.169 and 0.533, and the widths stand at 1 to 10. The factor 0.9 keeps q above
    // 0 for the division.
    float const q = std::sqrt(std::sqrt(1.f - 0.9f * anisotropy));
    return float2{clampRoughness(r.x * q), clampRoughness(r.y / q)};
}

// A resampled table entry: the first value below the range, the last above.
float uniformAt(UniformSpectrum const& s, float lambdaF) noexcept
{
    unsigned const count = s.count();
    if (count == 0)
        return 0.f;
    if (count == 1)
        return static_cast<float>(s.values[0]);
    double const t = (double(lambdaF) - s.lambdaMin) / (s.lambdaMax - s.lambdaMin);
    // The negated test also sends a NaN position to the first value, before the cast to an index
    // below.
    if (!(t > 0.0))
        return static_cast<float>(s.values[0]);
    if (t >= 1.0)
        return static_cast<float>(s.values[count - 1]);
    // With t below 1, j is at most count - 2, so the read of j + 1 stays inside. For 256 values
    // and t = 0.5, x is 127.5 and the result lies halfway between entries 127 and 128.
    double const x = t * (count - 1);
    double const whole = std::trunc(x);
    auto const j = static_cast<unsigned>(whole);
    return static_cast<float>(s.values[j] + (s.values[j + 1] - s.values[j]) * (x - whole));
}

// Turns a row-major buffer, one row per wavelength and one column per table, into 256-bin spectra.
// It may return false with the table partly filled; the caller then has to free it.
bool fillTable(Vector<UniformSpec256, true>& table, unsigned columns,
               MicrofacetGGX::Cache::Samples const& buffer, float lambdaMin, float lambdaMax)
{
    // No columns is a valid, empty table, and returning here also keeps the division below from
    // dividing by zero.
    if (columns == 0) {
        table.free();
        return true;
    }
    // The integer division drops an incomplete last row.
    auto const rows = static_cast<unsigned>(buffer.size() / columns);
    if (!table.create(columns))
        return false;
    Spectrum sampled;
    UniformSpectrum uniform;
    for (unsigned j = 0; j < columns; ++j) {
        if (!sampled.create(rows, lambdaMin, lambdaMax))
            return false;
        // Only the second component of each sample is used. The wavelengths in the first are not
        // looked at here; the rows are placed by lambdaMin and lambdaMax alone. The 64-bit index
        // keeps row times column from wrapping.
        for (unsigned r = 0; r < rows; ++r)
            sampled.values[r] = buffer[std::uint64_t(r) * columns + j][1];
        if (!SpectrumTools::SpectrumToUniformSpectrum(uniform, 256, 380.0, 725.0, sampled))
            return false;
        // The resampled spectrum is read once more at the table's own bin wavelengths, so a hit
        // can use the same bin number here as in the index tables.
        for (unsigned i = 0; i < complexIorBins; ++i)
            table[j][i] = uniformAt(uniform, complexIorTableWavelength(i));
    }
    return true;
}

} // namespace

void MicrofacetGGX::Cache::clearFilm() noexcept
{
    ercTable.free();
    ircTable.free();
    tcTable.free();
    tabulatedColumns = 0;
    filmThickness = 0.f;
    filmThicknessMin = 0.f;
    filmThicknessMax = filmThicknessLimit;
}

void MicrofacetGGX::Cache::setThinFilm(float ior, float thickness, float min, float max) noexcept
{
    // An empty ercTable is what tells impact to use a thickness and a single film index, so tables
    // of an earlier tabulated film have to go first.
    ercTable.free();
    ircTable.free();
    tcTable.free();
    tabulatedColumns = 0;
    filmThickness = thickness;
    // NaN fails the first comparison and ends at 0.1.
    filmIor = ior >= 0.1f ? (ior <= 8.f ? ior : 8.f) : 0.1f;
    filmThicknessMin = min >= 0.f ? (min <= filmThicknessLimit ? min : filmThicknessLimit) : 0.f;
    // A maximum that is not above the minimum, or is NaN, collapses the range to the minimum, so a
    // connected thickness then gives one value whatever its input.
    filmThicknessMax = filmThicknessMin < max ? std::min(max, filmThicknessLimit) : filmThicknessMin;
}

bool MicrofacetGGX::Cache::setTabulatedThinFilm(unsigned ercCols, Samples const& erc, unsigned ircCols,
                                                Samples const& irc, unsigned tcCols, Samples const& tc)
{
    // The old tables go before any check, so a rejected film leaves none behind rather than the
    // previous one.
    ercTable.free();
    ircTable.free();
    tcTable.free();
    tabulatedColumns = 0;
    // Counts come from node data: every table needs at least two rows, and
    // the wavelength range is read from the reflection buffer.
    auto const wellFormed = [](unsigned cols, Samples const& s) {
        // Zero columns passes as an absent table. Otherwise 10 samples in 5 columns make two rows
        // and pass, while 9 samples make only one and fail.
        return cols == 0 || (s.size() > 0 && s.data() != nullptr && cols <= s.size() && s.size() / cols >= 2);
    };
    // The reflection buffer must hold data even when its column count is 0, because erc[0] and the
    // last entry are read next.
    if (erc.size() == 0 || erc.data() == nullptr || !wellFormed(ercCols, erc) || !wellFormed(ircCols, irc) ||
        !wellFormed(tcCols, tc))
        return false;
    auto const lambdaMin = static_cast<float>(erc[0][0]);
    auto const lambdaMax = static_cast<float>(erc[erc.size() - 1][0]);
    // A single wavelength or a descending buffer fails here; the range must have a positive width
    // to be resampled.
    if (!std::isfinite(lambdaMin) || !std::isfinite(lambdaMax) || !(lambdaMin < lambdaMax))
        return false;
    if (!fillTable(ercTable, ercCols, erc, lambdaMin, lambdaMax) ||
        !fillTable(ircTable, ircCols, irc, lambdaMin, lambdaMax) ||
        !fillTable(tcTable, tcCols, tc, lambdaMin, lambdaMax)) {
        // Tables filled before the failing one are dropped too, so the three are either all in
        // place or all empty.
        ercTable.free();
        ircTable.free();
        tcTable.free();
        return false;
    }
    // One shared column count is kept only when all three agree. With 0, computeTabulatedTc
    // reports that it has no value, though the tables themselves stay filled.
    tabulatedColumns = ercCols == ircCols && ircCols == tcCols ? ercCols : 0;
    return true;
}

void MicrofacetGGX::Cache::setTabulatedThinFilm(quelt_sdk::Node const& node)
{
    auto const count = [&](char const* name) {
        quelt_sdk::Output const out = node.output(String(name));
        // The count is capped before narrowing: 4294967297 would otherwise wrap to 1 and look
        // plausible, whereas the capped value exceeds the sample count and is refused.
        return out.isNull() ? 0u : static_cast<unsigned>(std::min<unsigned long long>(out.asUInt(nullptr), ~0u));
    };
    auto const samples = [&](char const* name) {
        quelt_sdk::Output const out = node.output(String(name));
        return out.isNull() ? Samples() : out.asBuffer(nullptr).as<math::VecT<2ull, double>>();
    };
    if (!setTabulatedThinFilm(count("outErcCols"), samples("outErc"), count("outIrcCols"), samples("outIrc"),
                              count("outTCCols"), samples("outTC")))
        logWarning("Malformed tabulated thin-film data in node '%s': the film is ignored.", node.name().buf());
}

namespace {

// Film tail shared by both creations.
void readFilm(MicrofacetGGX& lobe, quelt_sdk::Node const& film, bool dielectric)
{
    MicrofacetGGX::Cache& cache = lobe.cache;
    if (film.isNull()) {
        // The thickness input is cleared as well, so onPrepare and impact don't treat the lobe as
        // having a connected film.
        lobe.filmThicknessInput = quelt_sdk::Input();
        cache.clearFilm();
        return;
    }
    lobe.filmThicknessInput = inputOf(film, "thickness");
    float const thickness = readReal(lobe.filmThicknessInput);
    // The range maps a connected 0..1 thickness at a hit. It stays 0 to 1 unless the source is a
    // thicknessMap, whose own bounds replace it; a bound the map lacks reads as 0.
    float min = 0.f;
    float max = 1.f;
    quelt_sdk::Node const map = sourceNode(lobe.filmThicknessInput);
    if (isType(map, "thicknessMap")) {
        min = readReal(inputOf(map, "min"));
        max = readReal(inputOf(map, "max"));
    }
    quelt_sdk::Input const iorIn = inputOf(film, "ior");
    // A conductor takes the film index as a plain number even when the input is connected; only a
    // dielectric goes on to look for tabulated data.
    if (!dielectric || !isConnected(iorIn)) {
        cache.setThinFilm(readReal(iorIn), thickness, min, max);
        return;
    }
    // A connected film index: only tabulated complex-index data describe a
    // film here; anything else leaves the lobe without one.
    cache.clearFilm();
    quelt_sdk::Node const source = sourceNode(iorIn);
    if (!isType(source, "complexIor")) {
        logWarning("expected complexIor node at %s, found %s", iorIn.path().buf(),
                   source.isNull() ? "" : source.name().buf());
        return;
    }
    quelt_sdk::Output const tabulated = source.output(String("outHaveTabulatedData"));
    if (!tabulated.isNull() && tabulated.asBool(nullptr))
        cache.setTabulatedThinFilm(source);
}

} // namespace

void MicrofacetGGX::createConductor(quelt_sdk::Input reflectance, quelt_sdk::Input roughness,
                                    quelt_sdk::Input anisotropy, quelt_sdk::Input rotation,
                                    quelt_sdk::Node const& thinFilm)
{
    // The members have to be set before the shared tail runs, because it reads them to fill the
    // caches. A leftover complexIor would take precedence over the reflectance at a hit.
    complexIor.reset();
    reflectanceInput = std::move(reflectance);
    roughnessInput = std::move(roughness);
    anisotropyInput = std::move(anisotropy);
    rotationInput = std::move(rotation);
    isDielectric = false;
    conductorFromVacuum = true;
    createConductor(thinFilm);
}

void MicrofacetGGX::createConductor(ComplexIor const& ior, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                                    quelt_sdk::Input rotation, quelt_sdk::Node const& thinFilm, bool dielectric)
{
    complexIor = ior;
    // With the reflectance null, the tail skips the colour conversion; the hit reads n and k from
    // complexIor instead.
    reflectanceInput = quelt_sdk::Input();
    roughnessInput = std::move(roughness);
    anisotropyInput = std::move(anisotropy);
    rotationInput = std::move(rotation);
    conductorFromVacuum = false;
    isDielectric = dielectric;
    createConductor(thinFilm);
}

void MicrofacetGGX::createConductor(quelt_sdk::Node const& thinFilm)
{
    // Only a constant colour is converted here. A connected one is evaluated in impact, which
    // derives n and k per lane.
    if (!reflectanceInput.isNull() && !reflectanceInput.connected()) {
        math::Rgbad const c = reflectanceInput.asRgba(false, nullptr);
        Rgb const rgb{static_cast<float>(std::min(c[0], 1.0)), static_cast<float>(std::min(c[1], 1.0)),
                      static_cast<float>(std::min(c[2], 1.0))};
        UniformSpec256 spectrum;
        ColorConversion::ReflectanceToSpec256_1964(spectrum, rgb);
        ColorConversion::ComputeReflectanceParameters_1964(cache.iorSpectrum, cache.kSpectrum, spectrum);
    }
    readFilm(*this, thinFilm, false);
    prepareRoughnessRelatedCache();
    dispersionOn = false;
}

void MicrofacetGGX::createDielectric(ComplexIor const& ior, quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                                     quelt_sdk::Input rotation, quelt_sdk::Node const& thinFilm, bool dispersion)
{
    complexIor = ior;
    roughnessInput = std::move(roughness);
    anisotropyInput = std::move(anisotropy);
    rotationInput = std::move(rotation);
    iorInput = quelt_sdk::Input();
    isDielectric = true;
    conductorFromVacuum = false;
    createDielectric(thinFilm, quelt_sdk::Input(), dispersion, false);
}

void MicrofacetGGX::createDielectric(quelt_sdk::Input roughness, quelt_sdk::Input anisotropy,
                                     quelt_sdk::Input rotation, quelt_sdk::Input ior, quelt_sdk::Input abbe,
                                     quelt_sdk::Node const& thinFilm, bool dispersion, bool ignoreIor)
{
    complexIor.reset();
    roughnessInput = std::move(roughness);
    anisotropyInput = std::move(anisotropy);
    rotationInput = std::move(rotation);
    iorInput = ignoreIor ? quelt_sdk::Input() : std::move(ior);
    isDielectric = true;
    conductorFromVacuum = false;
    createDielectric(thinFilm, std::move(abbe), dispersion, false);
}

void MicrofacetGGX::createDielectric(quelt_sdk::Node const& thinFilm, quelt_sdk::Input abbe, bool dispersion, bool)
{
    readFilm(*this, thinFilm, true);
    prepareRoughnessRelatedCache();
    // 100 stands for no dispersion: the tests for it ask for a number below 100, so a missing Abbe
    // input gives the same index in every bin even with dispersion on.
    if (abbe.isNull()) {
        cache.abbeNumber = 100.f;
    } else {
        float const a = readReal(abbe);
        cache.abbeNumber = a >= 5.f ? (a <= 100.f ? a : 100.f) : 5.f;
    }
    dispersionOn = dispersion;
    if (iorInput.isNull()) {
        // Reached with a complexIor, whose tables are read in preference to this spectrum, or when
        // the caller asked to ignore the index.
        std::fill(std::begin(cache.iorSpectrum.values), std::end(cache.iorSpectrum.values), noIorMarker);
    } else {
        float const v = readReal(iorInput);
        float const ior = v >= 0.1f ? (v <= 8.f ? v : 8.f) : 0.1f;
        std::fill(std::begin(cache.iorSpectrum.values), std::end(cache.iorSpectrum.values), ior);
        if (dispersionOn && cache.abbeNumber < 100.f) {
            // Cauchy's law through the index at 589.3 nm with the Abbe number
            // taken between 486.1 and 656.3 nm.
            float const B = (ior * 523453.78f - 523453.78f) / cache.abbeNumber;
            // Subtracting B / 589.3² makes the curve pass through ior at that wavelength. For ior
            // 1.5 and Abbe number 50, B is about 5234.5, giving about 1.5071 at 486.1 nm and
            // 1.4971 at 656.3 nm; their difference of 0.01 is 0.5 / 50.
            for (unsigned i = 0; i < complexIorBins; ++i) {
                float const lambda = complexIorTableWavelength(i);
                cache.iorSpectrum[i] = ior + B / (lambda * lambda) - B * 2.8795666e-06f;
            }
        }
    }
    // A lobe reused after being a conductor must not keep its reflectance.
    reflectanceInput = quelt_sdk::Input();
}

void MicrofacetGGX::prepareRoughnessRelatedCache()
{
    // Constant inputs are in percent: 30 becomes 0.3, and 0 is raised to 0.001.
    float const r = clampRoughness(0.01f * readReal(roughnessInput));
    cache.cachedRoughness = float2{r, r};
    cache.cachedRotation = 0.f;
    // With a connected anisotropy the cached pair stays unstretched, because the stretch is
    // applied at the hit. cachedAnisotropy is not updated on this path and isn't read for such a
    // lobe.
    if (isConnected(anisotropyInput)) {
        cache.roughnessConstant = false;
        cache.cachedRotation = static_cast<float>(double(readReal(rotationInput)) * degToRad);
        return;
    }
    cache.roughnessConstant = !isConnected(roughnessInput);
    double const a = anisotropyInput.isNull() ? 0.0 : anisotropyInput.asReal(false, nullptr) * double(0.01f);
    cache.cachedAnisotropy = static_cast<float>(a >= 0.0 ? (a <= 1.0 ? a : 1.0) : 0.0);
    if (cache.cachedAnisotropy > 0.f) {
        cache.cachedRotation = static_cast<float>(double(readReal(rotationInput)) * degToRad);
        // A connected rotation makes the lobe vary only when there is an anisotropy to turn; an
        // isotropic lobe stays constant despite it.
        cache.roughnessConstant = cache.roughnessConstant && !isConnected(rotationInput);
        // From here the cached pair already holds the stretch, so a hit that starts from it must
        // not stretch again.
        cache.cachedRoughness = anisotropic(cache.cachedRoughness, cache.cachedAnisotropy);
    }
}

// A connected anisotropy counts as stretching without being evaluated, even though a hit may find
// it 0. The answer comes from the input itself, so it doesn't depend on the roughness cache being
// prepared.
bool MicrofacetGGX::stretchesAlongTangent() const
{
    if (isConnected(anisotropyInput))
        return true;
    return !anisotropyInput.isNull() && anisotropyInput.asReal(false, nullptr) > 0.0;
}

float MicrofacetGGX::computeRoughnessSlopesAndRotation(float2& roughness, EvaluateContext& ctx) const
{
    if (cache.roughnessConstant) {
        roughness = cache.cachedRoughness;
        return cache.cachedRotation;
    }
    bool const roughConnected = isConnected(roughnessInput);
    if (roughConnected) {
        // Values evaluated at a hit are taken as fractions, without the 0.01 applied to constants.
        float const v = clampRoughness(evaluateScalar(ctx, roughnessInput));
        roughness = float2{v, v};
    } else {
        roughness = cache.cachedRoughness;
    }
    if (isConnected(anisotropyInput)) {
        float const a = evaluateScalar(ctx, anisotropyInput);
        // Zero, negative or NaN anisotropy leaves the pair round, and the rotation input is not
        // evaluated.
        if (!(a > 0.f))
            return cache.cachedRotation;
        roughness = anisotropic(roughness, a < 1.f ? a : 1.f);
    } else if (!(cache.cachedAnisotropy > 0.f)) {
        return cache.cachedRotation;
    } else if (roughConnected) {
        // Only a freshly evaluated roughness needs the constant stretch; the cached pair got it in
        // prepareRoughnessRelatedCache, and a second pass would square the ratio of the axes.
        roughness = anisotropic(roughness, cache.cachedAnisotropy);
    }
    // A rotation input counts in turns at a hit.
    if (isConnected(rotationInput))
        return evaluateScalar(ctx, rotationInput) * 6.2831855f;
    return cache.cachedRotation;
}

// Follows the same precedence as impact: measured tables first, then the dispersed spectrum, then
// the single index. The masks keep lane and bin within their arrays.
float MicrofacetGGX::computeDielectricSingleIor(VectorizedData const& vd, unsigned char lane) const noexcept
{
    std::uint32_t const bin = vd.index[lane & 7u] & 0xffu;
    if (complexIor.present())
        return complexIor.nTable[bin];
    if (dispersionOn && cache.abbeNumber < 100.f)
        return cache.iorSpectrum[bin];
    // Without dispersion every bin holds the same value, so bin 0 answers for all lanes.
    return cache.iorSpectrum[0];
}

void MicrofacetGGX::computeEnteringTransparencyIorWoN(SpecF& out, SpecF const&, VectorizedData const& vd,
                                                      unsigned char) const noexcept
{
    // For a conductor the output is left as the caller passed it.
    if (!isDielectric)
        return;
    for (unsigned l = 0; l < 8; ++l)
        out.v[l] = computeDielectricSingleIor(vd, static_cast<unsigned char>(l));
}

bool MicrofacetGGX::computeTabulatedTc(SpecF& out, Array<unsigned int, 8u> const& bins, float cos) const noexcept
{
    std::uint32_t const columns = cache.tabulatedColumns;
    // On false the output is untouched, so the caller must test the result before reading it.
    if (cache.tcTable.size == 0 || columns == 0 || cache.tcTable.size < columns)
        return false;
    float const c = cos >= 0.f ? (cos <= 1.f ? cos : 1.f) : 0.f;
    // One column means no angular dependence. It is handled apart because columns - 2 below would
    // wrap around.
    if (columns == 1) {
        for (unsigned l = 0; l < 8; ++l)
            out.v[l] = cache.tcTable[0][bins[l] & 0xffu];
        return true;
    }
    // Columns are evenly spaced in angle, not in cosine, from normal incidence to grazing;
    // 0.6366198 is 2/π. With 91 columns and a cosine of 0.5, the angle is 60 degrees and x is
    // about 60.
    float const x = float(columns - 1) * 0.6366198f * std::acos(c);
    auto j = static_cast<std::uint32_t>(x);
    float f = x - float(j);
    // Grazing (and rounding past it) reads the last column in full.
    if (j >= columns - 1) {
        j = columns - 2;
        f = 1.f;
    }
    for (unsigned l = 0; l < 8; ++l) {
        unsigned const b = bins[l] & 0xffu;
        out.v[l] = cache.tcTable[j][b] * (1.f - f) + cache.tcTable[j + 1][b] * f;
    }
    return true;
}

} // namespace tq::quelt
