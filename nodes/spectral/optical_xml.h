#pragma once

// Element readers of optical-material XML documents (a `scenedata` root
// describing a medium or a material surface), private to the node library.
// The complex-IOR node's file loader parses a document with TinyXML and reads
// what it needs through these.

#include "core/containers/tq_vector.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"

#include <cstdint>

class TiXmlNode;

// One tabulated coefficient grid: rows of coefficients at wavelengths spread
// evenly from the first to the last, as a material surface gives its
// reflection and transmission. The record owns its strings and points.
struct GridCoefficients {
    double startWavelength = 0.0; // metres; 0 when absent or unparsable
    double endWavelength = 0.0;   // metres; 0 when absent or unparsable
    uint64_t numRows = 0;         // the `num_rows` child, else the rows found
    uint64_t numColumns = 0;      // the `num_columns` child, else the first row's count
    tq::String valuesText;        // the normalised text of `values`
    // (wavelength in nm, coefficient), row by row, each row's columns in order.
    tq::ds::Vector<tq::math::Vec2d> points;
    bool hasStartWavelength = false;
    bool hasEndWavelength = false;
    bool hasNumRows = false;
    bool hasNumColumns = false;
    bool hasValues = false;
    bool valid = false;  // the whole element was read without error
    tq::String error;    // what stopped the reading; empty when nothing did
};

// A bound on how deeply the elements of an XML text nest, found without
// parsing it: never below the depth a parser could reach on it (tags in
// comments, character data and quoted attribute values count as tags too).
// TinyXML parses nested elements by recursion, one stack frame per level.
uint64_t xmlNestingBound(tq::String const& text);

// The node reached from `node` by a dotted path of element names, each step
// the first child of that name ("scenedata.medium.basic.ior"). Empty steps
// (leading, trailing or doubled dots) are ignored, so an empty path gives
// `node` itself; null when `node` is null or a step is missing.
TiXmlNode* findChild(TiXmlNode* node, tq::String path);

// The text of an element with its white space made regular: tabs become
// spaces, carriage returns line feeds, blank lines go, and both ends are
// trimmed; an element without text gives "". False, `text` untouched, when
// `node` is null or not an element.
bool getElementText(TiXmlNode* node, tq::String& text);

// The number written as the text of the element at `path` below `node`;
// false, `value` untouched, when there is no such element or its text is no
// number of that type.
bool readElementNumber(TiXmlNode* node, char const* path, double& value);
bool readElementNumber(TiXmlNode* node, char const* path, uint64_t& value);

// Reads one grid element into `grid`, which starts from a default record.
// True when the whole grid was read; a failure leaves its message in
// `grid.error` (not logged; empty when the element or its `values` is
// missing) and the points read before it.
bool parseGridCoefficientsNode(TiXmlNode* node, GridCoefficients& grid);
