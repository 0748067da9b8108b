#pragma once

// What the two photometric readers share: the bounded file read, the number
// rules, the angle checks and the resampling of uneven angle lists onto the
// even grid that the profile lookup steps through.

#include "core/text/tq_string.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tq::quelt::photometric {

// The whole file, when it is a regular file no larger than the limit.
bool readBounded(String const& path, std::string& bytes, std::string& error);

// A finite number spelt as the whole token; a leading '+' is allowed.
bool parseFinite(std::string_view token, double& out);

// The text without leading and trailing blanks (spaces, tabs, CR, LF).
std::string_view trimBlanks(std::string_view text);

// The lines of a text, each ended by LF, CR LF or CR (the last may be
// unended), without their ends.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : m_text(text) {}
    bool next(std::string_view& line);
    // Where the next line starts, and how many lines were taken.
    std::size_t offset() const { return m_at; }
    std::size_t taken() const { return m_taken; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_taken = 0;
};

// Reads a file's fields in order as numbers, naming the first that is
// missing or malformed in the error text. An IES file's fields are split by
// blanks and commas whatever the lines; a EULUMDAT file has one field a line
// (its line number goes into the error text), where a comma may stand for
// the decimal point.
class FieldReader {
public:
    enum class Split { blanksAndCommas, lines };

    FieldReader(std::string_view text, Split split, std::string& error);

    bool skip(std::size_t n, char const* what);
    bool real(char const* what, double& out);
    // A whole number in [lo, hi], spelt as a finite number without a
    // fraction ("24" and "24.0" alike).
    bool count(char const* what, std::int64_t lo, std::int64_t hi, std::int64_t& out);
    bool list(char const* what, std::size_t n, std::vector<double>& out);
    // Whether a field that is not blank follows.
    bool more();

private:
    bool next(std::string_view& field);
    bool fail(std::string why, char const* what, bool missing);

    std::string_view m_text;
    Split m_split;
    std::string& m_error;
    LineCursor m_lines;
    std::size_t m_at = 0;
};

// Reads the file at `path` within the size limit and hands its bytes to
// `parse`, the reader of its format.
template <class Record>
bool loadBounded(String const& path, std::string& error, std::string& warning, Record& light,
                 bool (*parse)(std::string_view, std::string&, std::string&, Record&))
{
    std::string bytes;
    warning.clear();
    if (!readBounded(path, bytes, error))
        return false;
    return parse(bytes, error, warning, light);
}

// Appends a note to a message text, "; " between notes.
void addNote(std::string& text, std::string_view note);

// A table plane after plane: `values` holds horizontal.size() planes of
// vertical.size() values.
struct AngleGrid {
    std::vector<double> vertical;
    std::vector<double> horizontal;
    std::vector<float> values;
};

// The angles must not decrease, and more than one must span a range. `what`
// names the list in the error text.
bool checkAngles(std::vector<double> const& angles, char const* what, std::string& error);

// Resamples each axis whose angles are not evenly spaced, linearly, onto an
// even grid over the same range as fine as its closest pair of angles,
// within the per-axis and total limits. Notes what it did in `warning`.
void makeEven(AngleGrid& grid, std::string& warning);

// Intensities below 0 become 0, noted in `warning`; false when a value is
// above the largest a luminaire gives (an overflowing multiplier).
bool clampIntensities(std::vector<float>& values, std::string& error, std::string& warning);

} // namespace tq::quelt::photometric
