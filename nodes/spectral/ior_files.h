#pragma once

// The optical data a complex-IOR node holds, and the two loaders that fill it
// from a file's or a data input's text, private to the node library. The
// node tries the text loader first and the XML loader second on the same
// text, so the kind of document is told by its content, never by the file's
// extension.

#include "nodes/spectral/optical_xml.h"

#include "core/containers/tq_vector.h"
#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"

// The optical part of a complex-IOR node's record: what Prep builds and Eval
// hands out. Wavelengths are in nanometres; the tables keep rows in the order
// they were read, duplicates included.
struct ComplexIorData {
    static constexpr double defaultIor = 1.5;

    double ior = defaultIor;                   // the mean of the n table
    tq::ds::Vector<tq::math::Vec2d> iorN;      // (wavelength, n)
    tq::ds::Vector<tq::math::Vec2d> iorK;      // (wavelength, k)
    tq::math::Rgbad color = tq::math::Rgbad::grey; // the display colour
    GridCoefficients erc; // external reflection
    GridCoefficients irc; // internal reflection
    GridCoefficients tc;  // transmission

    // The index 1.5, empty tables (their storage freed), grey, default grids.
    void reset();
};

// Measured n and k tables from text in one of two forms: a tab-separated
// table with a "wl n" header and optionally a "wl k" header, or a YAML
// "tabulated nk" document whose rows follow its DATA key. Wavelengths are
// read in micrometres. Starts from a reset record; true when a table holds
// rows afterwards. Logs nothing.
bool loadComplexIorData(tq::String text, ComplexIorData& data);

// An XML optical-material document: a medium (a constant index and a
// tabulated absorption spectrum, which becomes the k table) or a material
// surface (three tabulated coefficient grids, all needed). Wavelengths are
// read in metres. Starts from a reset record; true when the document was
// read completely. A failed medium is logged as an error; whatever was read
// before a failure stays.
bool loadIgmData(tq::String text, ComplexIorData& data);
