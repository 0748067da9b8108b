#include "usd/spectral_material.h"

#include "core/system/tq_logging.h"
#include "usd/shader_reads.h"

namespace tq::quelt_sdk {

namespace {

// Tables shorter than this describe no spectrum worth interpolating.
constexpr std::size_t minSamples = 5;
constexpr double nanometresPerMetre = 1e9;
// 1/(4 pi): the schema stores N and K as absorption-like coefficients that
// scale with the wavelength, lambda / (4 pi) turns them into the indices.
constexpr double invFourPi = 0.07957747154594767;

struct PlainTable {
    float start = 0.0f;
    float end = 0.0f;
    usd::VtArray<float> values;
};

struct GridTable {
    float start = 0.0f;
    float end = 0.0f;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    usd::VtArray<float> values;
};

// The attributes in the order the schema lists them.
struct RawTables {
    float ior = 1.5251f;
    PlainTable us;
    usd::VtArray<float> rcs;
    PlainTable acs;
    GridTable erc;
    GridTable irc;
    GridTable tc;
};

void readPlain(usd::UsdPrim const& prim, usd::UsdTimeCode time, char const* startName, char const* endName,
               char const* valuesName, PlainTable& table)
{
    table.start = readAttrValue(prim, String(startName), time, 0.0f);
    table.end = readAttrValue(prim, String(endName), time, 0.0f);
    table.values = readAttrValue(prim, String(valuesName), time, usd::VtArray<float>());
}

struct GridNames {
    char const* table;
    char const* start;
    char const* end;
    char const* rows;
    char const* columns;
    char const* values;
};

constexpr GridNames ercNames = {"erc",
                                "kx:erc_start_wavelength",
                                "kx:erc_end_wavelength",
                                "kx:erc_num_rows",
                                "kx:erc_num_columns",
                                "kx:erc_spectral_values"};
constexpr GridNames ircNames = {"irc",
                                "kx:irc_start_wavelength",
                                "kx:irc_end_wavelength",
                                "kx:irc_num_rows",
                                "kx:irc_num_columns",
                                "kx:irc_spectral_values"};
constexpr GridNames tcNames = {
    "tc", "kx:tc_start_wavelength", "kx:tc_end_wavelength", "kx:tc_num_rows", "kx:tc_num_columns",
    "kx:tc_spectral_values"};

void readGrid(usd::UsdPrim const& prim, usd::UsdTimeCode time, GridNames const& names, GridTable& table)
{
    table.start = readAttrValue(prim, String(names.start), time, 0.0f);
    table.end = readAttrValue(prim, String(names.end), time, 0.0f);
    table.rows = readAttrValue(prim, String(names.rows), time, std::int32_t(0));
    table.columns = readAttrValue(prim, String(names.columns), time, std::int32_t(0));
    table.values = readAttrValue(prim, String(names.values), time, usd::VtArray<float>());
}

RawTables readTables(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    RawTables raw;
    raw.ior = readAttrValue(prim, String("kx:ior"), time, raw.ior);
    readPlain(prim, time, "kx:us_start_wavelength", "kx:us_end_wavelength", "kx:us_spectral_values", raw.us);
    raw.rcs = readAttrValue(prim, String("kx:rcs_spectral_values"), time, usd::VtArray<float>());
    readPlain(prim, time, "kx:acs_start_wavelength", "kx:acs_end_wavelength", "kx:acs_spectral_values", raw.acs);
    readGrid(prim, time, ercNames, raw.erc);
    readGrid(prim, time, ircNames, raw.irc);
    readGrid(prim, time, tcNames, raw.tc);
    return raw;
}

// A span that is not a number fails the comparison too, as it should.
bool spanPositive(float start, float end)
{
    return start > 0.0f && end > 0.0f;
}

// Wavelength i of count steps over a plain table's span, in metres. The span
// is taken in single precision, the step in double.
double plainWavelength(float start, float span, std::size_t i, std::size_t steps)
{
    return static_cast<double>(start) + static_cast<double>(i) * static_cast<double>(span) / static_cast<double>(steps);
}

void convertUs(PlainTable const& us, SpectralSamples& out)
{
    if (!spanPositive(us.start, us.end) || us.values.empty())
        return;
    std::size_t const count = us.values.size();
    if (count < minSamples) {
        logError("USD: %s", "us spectral values array must have at least 5 elements.");
        return;
    }
    // The us span is closed: the last sample lies on the end wavelength.
    float const span = us.end - us.start;
    for (std::size_t i = 0; i < count; ++i)
        out.points.push_back(math::Vec2d{nanometresPerMetre * plainWavelength(us.start, span, i, count - 1),
                                         static_cast<double>(us.values[i])});
    out.present = true;
}

// N or K over the acs span, which is half-open: the last sample lies one
// step short of the end. Given samples are scaled by lambda / (4 pi).
void convertIndex(PlainTable const& acs, usd::VtArray<float> const& values, bool scaled, SpectralSamples& out)
{
    float const span = acs.end - acs.start;
    std::size_t const count = values.size();
    for (std::size_t i = 0; i < count; ++i) {
        double const metres = plainWavelength(acs.start, span, i, count);
        double const sample = static_cast<double>(values[i]);
        out.points.push_back(math::Vec2d{nanometresPerMetre * metres, scaled ? sample * metres * invFourPi : sample});
    }
    out.present = true;
}

void convertNk(PlainTable const& acs, usd::VtArray<float> rcs, float ior, SpectralSamples& n, SpectralSamples& k)
{
    if (!spanPositive(acs.start, acs.end) || acs.values.empty())
        return;
    if (acs.values.size() < minSamples) {
        logError("USD: %s", "acs (K) spectral values array must have at least 5 elements.");
        return;
    }
    // Without its own N the surface has the constant "kx:ior", unscaled.
    bool const madeFromIor = rcs.empty();
    if (madeFromIor)
        rcs.assign(acs.values.size(), ior);
    if (rcs.size() < minSamples) {
        logError("USD: %s", "rcs (N) spectral values array must have at least 5 elements.");
        return;
    }
    convertIndex(acs, rcs, !madeFromIor, n);
    convertIndex(acs, acs.values, true, k);
}

void convertGrid(GridTable const& grid, char const* name, SpectralSamples& out)
{
    if (!spanPositive(grid.start, grid.end) || grid.rows <= 0 || grid.columns <= 0 || grid.values.empty())
        return;
    // The count is first compared as the schema's own 32-bit product, which
    // may wrap; a product that matches only after wrapping is caught below.
    auto const wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(grid.rows) *
                                                   static_cast<std::uint32_t>(grid.columns));
    auto const valueCount = static_cast<std::int64_t>(grid.values.size());
    if (static_cast<std::int64_t>(wrapped) != valueCount) {
        logError("USD: %s num_rows (%d) x num_columns (%d) != num spectral values (%d)", name, grid.rows,
                 grid.columns, static_cast<int>(valueCount));
        return;
    }
    if (wrapped < static_cast<std::int32_t>(minSamples)) {
        logError("USD: %s", "erc/irc/tc spectral values arrays must have at least 5 elements.");
        return;
    }
    std::int64_t const product = static_cast<std::int64_t>(grid.rows) * grid.columns;
    if (product != valueCount) {
        logError("USD: erc/irc/tc row/col/spectral values mismatch (%d/%d/%d).", grid.rows, grid.columns,
                 static_cast<int>(valueCount));
        return;
    }
    double const first = nanometresPerMetre * static_cast<double>(grid.start);
    double const last = nanometresPerMetre * static_cast<double>(grid.end);
    // A single row spans no wavelengths; it sits at the start rather than at
    // the not-a-number that spacing it by rows - 1 = 0 would give.
    double const gaps = static_cast<double>(grid.rows - 1);
    auto const columns = static_cast<std::size_t>(grid.columns);
    for (std::size_t r = 0; r < static_cast<std::size_t>(grid.rows); ++r) {
        double const wavelength = grid.rows > 1 ? first + static_cast<double>(r) * (last - first) / gaps : first;
        for (std::size_t c = 0; c < columns; ++c)
            out.points.push_back(math::Vec2d{wavelength, static_cast<double>(grid.values[r * columns + c])});
    }
    out.present = true;
}

std::optional<SpectralKind> readKind(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    String const kind = readAttr(getAttr(prim, String("kx:type")), time, "").trim(true, true).toLower(true);
    if (kind.compareNoCase(String("dielectric")) == 0)
        return SpectralKind::Dielectric;
    if (kind.compareNoCase(String("conductor")) == 0)
        return SpectralKind::Conductor;
    return std::nullopt;
}

} // namespace

std::optional<SpectralMaterialData> readSpectralMaterialData(usd::UsdPrim prim, usd::UsdTimeCode time)
{
    std::optional<SpectralKind> const kind = readKind(prim, time);
    if (!kind)
        return std::nullopt;
    RawTables const raw = readTables(prim, time);
    SpectralMaterialData data;
    data.kind = *kind;
    data.ior = raw.ior;
    data.ercColumns = raw.erc.columns;
    data.ircColumns = raw.irc.columns;
    data.tcColumns = raw.tc.columns;
    convertUs(raw.us, data.us);
    convertNk(raw.acs, raw.rcs, raw.ior, data.n, data.k);
    convertGrid(raw.erc, ercNames.table, data.erc);
    convertGrid(raw.irc, ircNames.table, data.irc);
    convertGrid(raw.tc, tcNames.table, data.tc);
    return data;
}

} // namespace tq::quelt_sdk
