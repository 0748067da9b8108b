// Element readers of optical-material XML documents. They keep no state and
// log nothing: the loader that calls them decides what to report.

#include "nodes/spectral/optical_xml.h"

#include "core/text/tq_stringvector.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

namespace {

using tq::String;
using tq::StringVector;

// The element's text, or "" when it has none; false when the path found no
// element.
bool childText(TiXmlNode* node, char const* path, String& text)
{
    // A missing path step makes findChild return null, which getElementText turns into false, so
    // no separate check is needed here.
    return getElementText(findChild(node, String(path)), text);
}

template <class T>
bool readNumber(TiXmlNode* node, char const* path, T& value)
{
    String text;
    if (!childText(node, path, text))
        return false;
    // Parsing goes into a local so that a failed read keeps the caller's default, such as a start
    // wavelength of 0.
    T parsed{};
    if (!String::parse(text, parsed))
        return false;
    value = parsed;
    return true;
}

// The messages count rows and columns as plain integers.
int asCount(uint64_t n)
{
    return static_cast<int>(n);
}

// Returns false so that a caller can record the message and leave in one statement; `valid` stays
// false and the points read so far are kept.
bool failGrid(GridCoefficients& grid, String message)
{
    grid.error = message;
    return false;
}

// Where `end` closes the construct that starts at `from`; the end of the
// text when it never does.
char const* after(char const* from, char const* end)
{
    // Falling back to the terminating zero lets the scan in xmlNestingBound end on an unclosed
    // construct.
    char const* const found = std::strstr(from, end);
    return found ? found + std::strlen(end) : from + std::strlen(from);
}

} // namespace

// Scans once, counting open tags and keeping the highest count: "<a><b/></a>" goes 1, 2, back to
// 1, then 0, and gives 2.
uint64_t xmlNestingBound(String const& text)
{
    uint64_t depth = 0;
    uint64_t deepest = 0;
    char const* p = text.buf();
    while (*p) {
        if (*p != '<') {
            ++p;
            continue;
        }
        // Comments and CDATA must be tested before the general "<!" case, which would stop at the
        // first '>' inside them and count what follows as tags.
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = after(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = after(p + 9, "]]>");
        } else if (p[1] == '!' || p[1] == '?') {
            p = after(p + 1, ">");
        } else if (p[1] == '/') {
            // A stray end tag at depth 0 subtracts nothing; the unsigned count would otherwise
            // wrap to a huge value.
            depth -= depth > 0;
            p = after(p + 1, ">");
        } else {
            // A start tag: its quoted values may hold '>' and "/>".
            char const* q = p + 1;
            for (; *q && *q != '>'; ++q) {
                if (*q == '"' || *q == '\'') {
                    char const* close = std::strchr(q + 1, *q);
                    // Without a closing quote, q stops on the last character, so the loop's ++q
                    // lands on the terminating zero and not past it.
                    q = close ? close : q + std::strlen(q) - 1;
                }
            }
            deepest = std::max(deepest, ++depth);
            // A self-closing tag counts towards the deepest level but holds nothing, so its level
            // is given back at once.
            if (*q && q[-1] == '/')
                --depth;
            p = *q ? q + 1 : q;
        }
    }
    return deepest;
}

TiXmlNode* findChild(TiXmlNode* node, String path)
{
    StringVector const steps = path.split('.', true);
    for (String const& step : steps) {
        if (!node)
            break;
        // A missing child gives null, which the check at the next step catches before it is
        // dereferenced.
        node = node->FirstChild(step.buf());
    }
    return node;
}

bool getElementText(TiXmlNode* node, String& text)
{
    TiXmlElement const* element = node ? node->ToElement() : nullptr;
    if (!element)
        return false;
    // TinyXML's GetText looks only at the first child: text that follows a comment or a nested
    // element is not returned.
    String raw(element->GetText());
    // A CR LF pair becomes two line feeds first, and then one with the blank
    // lines.
    raw = raw.replace('\t', ' ').replace('\r', '\n').replace(String("\n\n"), String("\n"), true);
    text = raw.trim();
    return true;
}

bool readElementNumber(TiXmlNode* node, char const* path, double& value)
{
    return readNumber(node, path, value);
}

bool readElementNumber(TiXmlNode* node, char const* path, uint64_t& value)
{
    return readNumber(node, path, value);
}

bool parseGridCoefficientsNode(TiXmlNode* node, GridCoefficients& grid)
{
    // Clears the points, flags and error of an earlier read, so a reused record can't mix two
    // grids.
    grid = GridCoefficients();
    if (!node)
        return false;
    grid.hasStartWavelength = readElementNumber(node, "start_wavelength", grid.startWavelength);
    grid.hasEndWavelength = readElementNumber(node, "end_wavelength", grid.endWavelength);
    grid.hasNumRows = readElementNumber(node, "num_rows", grid.numRows);
    grid.hasNumColumns = readElementNumber(node, "num_columns", grid.numColumns);
    grid.hasValues = childText(node, "values", grid.valuesText);
    if (!grid.hasValues)
        return false;

    StringVector const lines = grid.valuesText.split('\n', true);
    if (lines.empty())
        return failGrid(grid, String("invalid <values> data."));
    // A declared row count must match the lines found, which also keeps the later indexing of
    // `rows` within bounds.
    if (grid.hasNumRows && grid.numRows != lines.size())
        return failGrid(grid, String::format("Mismatch between num_rows and <values> data: expected %d, found %d",
                                             asCount(grid.numRows), asCount(lines.size())));
    if (!grid.hasNumRows)
        grid.numRows = lines.size();
    // The spacing divides by numRows - 1, so a single row would divide by zero.
    if (grid.numRows < 2)
        return failGrid(grid, String("need at least 2 rows <values> data."));

    tq::ds::Vector<StringVector> rows;
    rows.reserve(lines.size());
    for (String const& line : lines)
        rows.push_back(line.split(' ', true));
    if (!grid.hasNumColumns)
        grid.numColumns = rows[0].size();
    for (uint64_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() == grid.numColumns)
            continue;
        int const row = asCount(i);
        int const expected = asCount(grid.numColumns);
        int const found = asCount(rows[i].size());
        // The expected count comes either from num_columns or from the first row, and the message
        // tells which one was contradicted. Row numbers count from 0.
        if (grid.hasNumColumns)
            return failGrid(grid, String::format("Mismatch between num_columns and <values> data at row %d: "
                                                 "expected %d, found %d",
                                                 row, expected, found));
        return failGrid(grid, String::format("Mismatch in column counts for <values> data at row %d: expected %d, "
                                             "found %d",
                                             row, expected, found));
    }

    // Rows spread evenly from the first wavelength to the last, in nanometres.
    double const first = grid.startWavelength * 1e9;
    double const last = grid.endWavelength * 1e9;
    double const intervals = static_cast<double>(grid.numRows - 1);
    // Both counts have been checked against the split text by now, so the reservation can't exceed
    // the values really present.
    grid.points.reserve(grid.numRows * grid.numColumns);
    for (uint64_t i = 0; i < grid.numRows; ++i) {
        // With 4 rows from 4e-7 to 7e-7 metres, the rows fall at 400, 500, 600 and 700 nm. The
        // columns of one row share its wavelength.
        double const wavelength = first + (last - first) * static_cast<double>(i) / intervals;
        for (uint64_t j = 0; j < grid.numColumns; ++j) {
            String const token = rows[i][j];
            double value = 0.0;
            // The message gives the column before the row, both from 0: "3,1" is the fourth value
            // of the second row.
            if (!String::parse(token, value))
                return failGrid(grid, String::format("Unable to parse <values> element %d,%d: %s", asCount(j),
                                                     asCount(i), token.buf()));
            grid.points.push_back(tq::math::Vec2d{wavelength, value});
        }
    }
    // Set only after the last value has parsed, so each earlier return leaves the grid marked
    // invalid.
    grid.valid = true;
    return true;
}
