// The bounded read, the number rules and the even grid of the photometric
// readers.

#include "engine/lights/photometric_grid.h"

#include "engine/lights/photometric_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tq::quelt::photometric {

namespace {

// Angles within this fraction of a step of the even position count as even:
// files print angles with few decimals (22.5, 33.33).
constexpr double evenTolerance = 2e-3;

// The number of even steps an axis is resampled to, or 0 when it is even
// already (or has fewer than two angles).
std::uint32_t evenCount(std::vector<double> const& angles)
{
    // Needs a range above 0, which checkAngles ensures for lists of two or more, as the tolerance
    // below scales with the step. The result counts angles with both ends included. For 0, 10, 30,
    // 90 the mean step is 30, so 10 is off its even place; the closest pair is 10 apart and 90 /
    // 10 + 1 gives 10 angles.
    std::size_t const n = angles.size();
    if (n < 2)
        return 0;
    double const range = angles.back() - angles.front();
    double const step = range / double(n - 1);
    double closest = range;
    bool even = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(angles[i] - (angles.front() + step * double(i))) > evenTolerance * step)
            even = false;
        // Repeated angles are passed over, or the closest distance would be 0 and the division
        // below would have no finite result. The list 0, 0, 90 keeps 90 as its closest distance
        // and gets 2 angles.
        if (i > 0 && angles[i] > angles[i - 1])
            closest = std::min(closest, angles[i] - angles[i - 1]);
    }
    if (even)
        return 0;
    // The 1e-9 keeps a quotient that rounding left just above a whole number from gaining an extra
    // step.
    double const wanted = std::ceil(range / closest - 1e-9) + 1.0;
    // The limit is applied while the count is still a double, since a tiny closest distance can
    // give a number too large for 32 bits.
    return static_cast<std::uint32_t>(std::min(wanted, double(photometricMaxAngles)));
}

// count must be at least 2, because the spacing divides by count - 1. The last angle is then set
// outright, so rounding cannot move the end of the range.
std::vector<double> evenAngles(double first, double last, std::uint32_t count)
{
    std::vector<double> out(count);
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = first + (last - first) * double(i) / double(count - 1);
    out.back() = last;
    return out;
}

// Where x falls in the non-decreasing list: the lower sample and the weight
// of the next. Zero-width steps are never chosen as a bracket.
struct Bracket {
    std::size_t lower;
    double weight;
};

// Picks the last angle not above x, so the next one is strictly greater and the division is never
// by 0. In 0, 10, 10, 30 the position 15 gives index 2 and weight 5 / 20 = 0.25. Positions outside
// the list take the nearest end with weight 0.
Bracket bracket(std::vector<double> const& angles, double x)
{
    auto const above = std::upper_bound(angles.begin(), angles.end(), x);
    if (above == angles.begin())
        return {0, 0.0};
    if (above == angles.end())
        return {angles.size() - 1, 0.0};
    std::size_t const lower = std::size_t(above - angles.begin()) - 1;
    return {lower, (x - angles[lower]) / (angles[lower + 1] - angles[lower])};
}

float blend(float a, float b, double w)
{
    return w == 0.0 ? a : static_cast<float>(double(a) + (double(b) - double(a)) * w);
}

} // namespace

bool readBounded(String const& path, std::string& bytes, std::string& error)
{
    namespace fsys = std::filesystem;
    if (path.isEmpty()) {
        // The light hands over the empty path for a file it did not find or
        // that is of neither format.
        error = "no .ies or .ldt profile file found";
        return false;
    }
    // With an error code the file system calls report failure through their results instead of
    // throwing.
    std::error_code code;
    fsys::path const file(path.buf());
    if (!fsys::is_regular_file(file, code)) {
        error = std::string("cannot open '") + path.buf() + "'";
        return false;
    }
    std::uintmax_t const size = fsys::file_size(file, code);
    if (code) {
        error = std::string("cannot read '") + path.buf() + "'";
        return false;
    }
    // Checked before the buffer is allocated, so the limit also bounds the memory used.
    if (size > photometricMaxFileBytes) {
        error = std::string("'") + path.buf() + "' is larger than 16 MiB";
        return false;
    }
    // Binary mode keeps line ends untranslated; otherwise fewer characters than the file size
    // could arrive and the read would fail.
    std::ifstream in(file, std::ios::binary);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    // A file that became shorter since its size was taken fails here. An empty file succeeds with
    // empty bytes and is left to the format's parser.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        error = std::string("cannot read '") + path.buf() + "'";
        return false;
    }
    return true;
}

bool parseFinite(std::string_view token, double& out)
{
    // from_chars does not accept a leading plus sign itself.
    if (!token.empty() && token.front() == '+')
        token.remove_prefix(1);
    if (token.empty())
        return false;
    double value = 0.0;
    auto const [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The end check refuses trailing text such as "12abc", and the finite check refuses "inf" and
    // "nan", which from_chars accepts. out is written only on success.
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

std::string_view trimBlanks(std::string_view text)
{
    constexpr char blanks[] = " \t\r\n";
    std::size_t const first = text.find_first_not_of(blanks);
    // An all-blank text must leave here, as substr would throw for a start of npos.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool LineCursor::next(std::string_view& line)
{
    if (m_at >= m_text.size())
        return false;
    std::size_t end = m_text.find_first_of("\r\n", m_at);
    if (end == std::string_view::npos)
        end = m_text.size();
    line = m_text.substr(m_at, end - m_at);
    m_at = end;
    // The position steps over a CR and then an LF, so CR LF counts as one end. For "a\r\nb" it
    // moves from 1 to 3. Two LFs in a row still give an empty line between them, while an end at
    // the very end of the text adds no further line.
    if (m_at < m_text.size() && m_text[m_at] == '\r')
        ++m_at;
    if (m_at < m_text.size() && m_text[m_at] == '\n' && (m_at == end || m_text[m_at - 1] == '\r'))
        ++m_at;
    ++m_taken;
    return true;
}

// Keeps a view of the text and a reference to the error string, so both must outlive the reader.
FieldReader::FieldReader(std::string_view text, Split split, std::string& error)
    : m_text(text), m_split(split), m_error(error), m_lines(text)
{
}

bool FieldReader::next(std::string_view& field)
{
    if (m_split == Split::lines)
        return m_lines.next(field);
    auto const isBreak = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '\f' || c == '\v';
    };
    // A run of separators counts as one: "1, ,2" holds two fields. When splitting by lines, an
    // empty line is a field of its own.
    while (m_at < m_text.size() && isBreak(m_text[m_at]))
        ++m_at;
    if (m_at >= m_text.size())
        return false;
    std::size_t const start = m_at;
    while (m_at < m_text.size() && !isBreak(m_text[m_at]))
        ++m_at;
    field = m_text.substr(start, m_at - start);
    return true;
}

bool FieldReader::fail(std::string why, char const* what, bool missing)
{
    m_error = std::move(why) + what;
    // A malformed field is on the line just taken, a missing one would be on the next: after 25
    // lines these report 25 and 26.
    if (m_split == Split::lines)
        m_error += " (line " + std::to_string(m_lines.taken() + (missing ? 1 : 0)) + ")";
    return false;
}

bool FieldReader::skip(std::size_t n, char const* what)
{
    std::string_view field;
    for (std::size_t i = 0; i < n; ++i)
        if (!next(field))
            return fail("the file ends before ", what, true);
    return true;
}

bool FieldReader::real(char const* what, double& out)
{
    std::string_view field;
    if (!next(field))
        return fail("the file ends before ", what, true);
    std::string text(trimBlanks(field));
    // "1,5" reads as 1.5, but "1,234.5" keeps its comma and is refused.
    if (m_split == Split::lines && text.find('.') == std::string::npos)
        std::replace(text.begin(), text.end(), ',', '.');
    if (!parseFinite(text, out))
        return fail("not a finite number: ", what, false);
    return true;
}

bool FieldReader::count(char const* what, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    double value = 0.0;
    if (!real(what, value))
        return false;
    // The range is tested before the cast, since converting a double that does not fit the integer
    // is undefined.
    if (value != std::floor(value) || value < double(lo) || value > double(hi))
        return fail("out of range: ", what, false);
    out = static_cast<std::int64_t>(value);
    return true;
}

bool FieldReader::list(char const* what, std::size_t n, std::vector<double>& out)
{
    // Allocates all n values before reading any, so the caller must bound n first. After a failure
    // the list is only partly filled.
    out.resize(n);
    for (double& v : out)
        if (!real(what, v))
            return false;
    return true;
}

// Consumes the fields it looks at, so it belongs after the last read.
bool FieldReader::more()
{
    std::string_view field;
    while (next(field))
        if (!trimBlanks(field).empty())
            return true;
    return false;
}

void addNote(std::string& text, std::string_view note)
{
    if (!text.empty())
        text += "; ";
    text += note;
}

bool checkAngles(std::vector<double> const& angles, char const* what, std::string& error)
{
    // Equal neighbours pass, but a list of equal angles fails below: 0, 0, 90 is accepted and 0, 0
    // is not. A single angle is accepted.
    for (std::size_t i = 1; i < angles.size(); ++i) {
        if (angles[i] < angles[i - 1]) {
            error = std::string(what) + " decrease";
            return false;
        }
    }
    if (angles.size() > 1 && !(angles.back() > angles.front())) {
        error = std::string(what) + " span no range";
        return false;
    }
    return true;
}

void makeEven(AngleGrid& grid, std::string& warning)
{
    std::uint32_t vCount = evenCount(grid.vertical);
    std::uint32_t hCount = evenCount(grid.horizontal);
    if (vCount == 0 && hCount == 0)
        return;
    // The finer grid stays within the total: the resampled axis gives way.
    std::uint64_t const hFinal = hCount ? hCount : grid.horizontal.size();
    // The product is taken in 64 bits. The vertical count gives way first, and the horizontal
    // count is then checked against the result. Neither drops below 2, the fewest evenAngles can
    // space.
    if (vCount != 0 && std::uint64_t(vCount) * hFinal > photometricMaxValues)
        vCount = static_cast<std::uint32_t>(std::max<std::uint64_t>(2, photometricMaxValues / hFinal));
    std::uint64_t const vFinal = vCount ? vCount : grid.vertical.size();
    if (hCount != 0 && std::uint64_t(hCount) * vFinal > photometricMaxValues)
        hCount = static_cast<std::uint32_t>(std::max<std::uint64_t>(2, photometricMaxValues / vFinal));

    // These are the sizes before resampling; the horizontal pass must not use nv, as the planes
    // may have a new length by then.
    std::size_t const nv = grid.vertical.size();
    std::size_t const nh = grid.horizontal.size();
    if (vCount != 0) {
        std::vector<double> const target = evenAngles(grid.vertical.front(), grid.vertical.back(), vCount);
        std::vector<float> resampled(std::size_t(vCount) * nh);
        for (std::size_t j = 0; j < nh; ++j) {
            float const* plane = grid.values.data() + j * nv;
            for (std::uint32_t i = 0; i < vCount; ++i) {
                Bracket const b = bracket(grid.vertical, target[i]);
                // The last sample has no successor, and reading one would run into the next plane
                // or past the table. Its weight is 0 there, so repeating it changes nothing.
                float const next = b.lower + 1 < nv ? plane[b.lower + 1] : plane[b.lower];
                resampled[j * vCount + i] = blend(plane[b.lower], next, b.weight);
            }
        }
        grid.vertical = target;
        grid.values.swap(resampled);
        addNote(warning, "uneven vertical angles resampled to " + std::to_string(vCount) + " even steps");
    }
    if (hCount != 0) {
        // Read again after the vertical pass, because this is now the distance between planes in
        // the table.
        std::size_t const rows = grid.vertical.size();
        std::vector<double> const target = evenAngles(grid.horizontal.front(), grid.horizontal.back(), hCount);
        std::vector<float> resampled(std::size_t(hCount) * rows);
        for (std::uint32_t j = 0; j < hCount; ++j) {
            Bracket const b = bracket(grid.horizontal, target[j]);
            float const* lower = grid.values.data() + b.lower * rows;
            float const* upper = b.lower + 1 < nh ? lower + rows : lower;
            for (std::size_t i = 0; i < rows; ++i)
                resampled[j * rows + i] = blend(lower[i], upper[i], b.weight);
        }
        grid.horizontal = target;
        grid.values.swap(resampled);
        addNote(warning, "uneven horizontal angles resampled to " + std::to_string(hCount) + " even steps");
    }
}

bool clampIntensities(std::vector<float>& values, std::string& error, std::string& warning)
{
    std::size_t negatives = 0;
    for (float& v : values) {
        // Written as a negated comparison so that NaN is refused along with values that are too
        // large. Values before the failing one may already have been set to 0.
        if (!(v <= photometricMaxCandela)) {
            error = "an intensity is out of range";
            return false;
        }
        if (!(v >= 0.f)) {
            v = 0.f;
            ++negatives;
        }
    }
    if (negatives != 0)
        addNote(warning, std::to_string(negatives) + " negative intensities set to 0");
    return true;
}

} // namespace tq::quelt::photometric
