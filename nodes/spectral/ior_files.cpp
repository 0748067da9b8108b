// The loaders of measured optical data: text tables of n and k, and XML
// optical-material documents. They read what a node is prepared with, on
// one thread per node, and never sort, merge or check the rows they keep.

#include "nodes/spectral/ior_files.h"

#include "core/system/tq_logging.h"
#include "core/text/tq_stringvector.h"

#include <tinyxml.h>

#include <mutex>
#include <string>

namespace {

using tq::String;
using tq::StringVector;
using tq::math::Vec2d;

constexpr double micrometresToNm = 1000.0;
constexpr double metresToNm = 1e9;
// k = alpha * lambda / (4 pi), with lambda in nanometres and alpha per metre.
constexpr double absorptionToK = 7.957747154594768e-11;
// Optical-material documents nest six levels; this leaves room for any
// wrapping while keeping the parser's recursion shallow.
constexpr uint64_t deepestDocument = 256;
// NUL bytes after the text handed to TinyXML. It steps over a UTF-8
// character by the length its first byte announces (up to four bytes) and
// looks a few bytes ahead for "&#x", so a text ending inside a character or
// an entity took it past the terminator, on through whatever memory follows
// (the fuzzer saw it read seven bytes past a document's end). However far
// such a step goes, it lands on a NUL here.
constexpr size_t tinyXmlSlack = 8;
// Fewer absorption values do not make a spectrum.
constexpr uint64_t fewestAbsorptionValues = 5;

// The two-column form: a "wl n" header line starts the n table and a
// "wl k" line the k table; rows before either header are not kept.
void readColumns(StringVector const& lines, ComplexIorData& data)
{
    tq::ds::Vector<Vec2d>* target = nullptr;
    for (String const& line : lines) {
        StringVector const fields = line.split(' ', true);
        if (fields.size() != 2)
            continue;
        String const first = fields[0].trim();
        String const second = fields[1].trim();
        if (first == "wl" && (second == "n" || second == "k")) {
            target = second == "n" ? &data.iorN : &data.iorK;
            continue;
        }
        double wavelength = 0.0;
        double value = 0.0;
        if (target && String::parse(first, wavelength) && String::parse(second, value))
            target->push_back(Vec2d{wavelength * micrometresToNm, value});
    }
}

// The YAML "tabulated nk" form: every line after the DATA key that holds
// three numbers is one row of both tables.
void readTabulatedNk(StringVector const& lines, ComplexIorData& data)
{
    uint64_t row = 0;
    while (row < lines.size() && !lines[row].trim().contains(String("DATA:"), true))
        ++row;
    for (++row; row < lines.size(); ++row) {
        StringVector const fields = lines[row].trim().split(' ', true);
        double wavelength = 0.0;
        double n = 0.0;
        double k = 0.0;
        if (fields.size() != 3 || !String::parse(fields[0], wavelength) || !String::parse(fields[1], n) ||
            !String::parse(fields[2], k))
            continue;
        data.iorN.push_back(Vec2d{wavelength * micrometresToNm, n});
        data.iorK.push_back(Vec2d{wavelength * micrometresToNm, k});
    }
}

// TinyXML folds white space by a process-wide switch; a grid's rows are
// lines, so it goes off once, before any document is parsed, and stays off.
// Set per load it would race with a parse on another node's thread.
void keepWhiteSpace()
{
    static std::once_flag once;
    std::call_once(once, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

bool failMedium(char const* message)
{
    tq::logError("%s", message);
    return false;
}

// A medium: a constant index over a tabulated absorption spectrum, whose
// samples step by (end - start) / N from the start wavelength.
bool readMedium(TiXmlNode* document, TiXmlNode* absorption, ComplexIorData& data)
{
    data.reset();
    double n = 0.0;
    if (!readElementNumber(document, "scenedata.medium.basic.ior", n))
        return failMedium("Failed to find/parse ior.");
    double start = 0.0;
    if (!readElementNumber(absorption, "start_wavelength", start))
        return failMedium("Failed to find/parse start_wavelength.");
    double end = 0.0;
    if (!readElementNumber(absorption, "end_wavelength", end))
        return failMedium("Failed to find/parse end_wavelength.");
    String valuesText;
    if (!getElementText(findChild(absorption, String("values")), valuesText))
        return failMedium("Failed to find absorption values.");
    StringVector const values = valuesText.replace('\n', ' ').split(' ', true);
    uint64_t const count = values.size();
    if (count == 0)
        return failMedium("Failed to parse absorption values.");
    if (count < fewestAbsorptionValues) {
        tq::logError("Need at least %d absorption values (found %d)", static_cast<int>(fewestAbsorptionValues),
                     static_cast<int>(count));
        return false;
    }
    // Without a readable count the values found are as many as expected.
    uint64_t expected = count;
    readElementNumber(absorption, "num_values", expected);
    if (expected != count) {
        tq::logError("Expected %d absorption values, found %d.", static_cast<int>(expected), static_cast<int>(count));
        return false;
    }
    double const step = (end - start) / static_cast<double>(count);
    for (uint64_t i = 0; i < count; ++i) {
        double alpha = 0.0;
        if (!String::parse(values[i], alpha)) {
            tq::logError("Failed to parse absorption value %d: %s", static_cast<int>(i), values[i].buf());
            return false;
        }
        double const wavelength = (start + static_cast<double>(i) * step) * metresToNm;
        data.iorN.push_back(Vec2d{wavelength, n});
        data.iorK.push_back(Vec2d{wavelength, alpha * wavelength * absorptionToK});
    }
    return true;
}

} // namespace

void ComplexIorData::reset()
{
    ior = defaultIor;
    iorN.clear();
    iorK.clear();
    color = tq::math::Rgbad::grey;
    erc = GridCoefficients();
    irc = GridCoefficients();
    tc = GridCoefficients();
}

bool loadComplexIorData(String text, ComplexIorData& data)
{
    data.reset();
    String const spaced = text.replace('\t', ' ');
    StringVector const lines = spaced.split('\n', true);
    if (spaced.contains(String("wl n"), true))
        readColumns(lines, data);
    else if (spaced.contains(String("tabulated nk"), true))
        readTabulatedNk(lines, data);
    return !data.iorN.empty() || !data.iorK.empty();
}

bool loadIgmData(String text, ComplexIorData& data)
{
    data.reset();
    // The parser recurses once per level of nesting: a text nested deep
    // enough would overflow the stack of the thread preparing the node.
    if (xmlNestingBound(text) > deepestDocument) {
        tq::logError("Optical-material document nested deeper than %d elements: not read.",
                     static_cast<int>(deepestDocument));
        return false;
    }
    keepWhiteSpace();
    // A document with errors is searched as far as it was built.
    std::string padded(text.buf(), text.len());
    padded.append(tinyXmlSlack, '\0');
    TiXmlDocument document;
    document.Parse(padded.c_str());

    TiXmlNode* absorption =
        findChild(&document, String("scenedata.medium.basic.absorption_coefficient_spectrum.regular_tabulated"));
    if (!absorption)
        absorption =
            findChild(&document, String("scenedata.medium.basic.absorption_coefficient.constant.regular_tabulated"));
    if (absorption)
        return readMedium(&document, absorption, data);

    TiXmlNode* specular = findChild(&document, String("scenedata.material.specular"));
    if (!specular)
        return false;
    data.reset();
    // All three are read, whichever fails.
    bool const external =
        parseGridCoefficientsNode(findChild(specular, String("tabulated_external_reflection_coefficient")), data.erc);
    bool const internal =
        parseGridCoefficientsNode(findChild(specular, String("tabulated_internal_reflection_coefficient")), data.irc);
    bool const transmission =
        parseGridCoefficientsNode(findChild(specular, String("tabulated_transmission_coefficient")), data.tc);
    return external && internal && transmission;
}
