#pragma once

// The node data of a "complexIor" node: a spectral complex index of
// refraction (n and k tables), its mean index, a display colour and three
// tabulated coefficient grids, from a built-in medium, a file, the "data"
// text or buffers set on the node. The engine's conductors, dielectrics and
// thin films read the tables and grids through the node's outputs, which
// point into this record until its next Prep.

#include "nodes/core/records.h"
#include "nodes/spectral/ior_files.h"

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"
#include "quelt_sdk/model/texture.h"

// The texture part comes first: the texture base binds, prepares and answers
// it. Not the engine's tq::quelt::ComplexIor, which a material builds from
// this node's tables.
struct ComplexIor {
    tq::quelt_sdk::Texture texture;
    tq::quelt_sdk::InputInfo<tq::String> type{tq::String("type")};
    tq::quelt_sdk::InputInfo<tq::String> dir{tq::String("dir")};
    tq::quelt_sdk::InputInfo<tq::String> file{tq::String("file")};
    tq::quelt_sdk::InputInfo<tq::String> ext{tq::String("ext")};
    tq::quelt_sdk::InputInfo<tq::String> data{tq::String("data")};
    tq::quelt_sdk::OutputInfo outValue{tq::String("outValue")};
    tq::quelt_sdk::OutputInfo outIorN{tq::String("outIorN")};
    tq::quelt_sdk::OutputInfo outIorK{tq::String("outIorK")};
    tq::quelt_sdk::OutputInfo outErcCols{tq::String("outErcCols")};
    tq::quelt_sdk::OutputInfo outErc{tq::String("outErc")};
    tq::quelt_sdk::OutputInfo outIrcCols{tq::String("outIrcCols")};
    tq::quelt_sdk::OutputInfo outIrc{tq::String("outIrc")};
    tq::quelt_sdk::OutputInfo outTCCols{tq::String("outTCCols")};
    tq::quelt_sdk::OutputInfo outTC{tq::String("outTC")};
    tq::quelt_sdk::OutputInfo outHaveTabulatedData{tq::String("outHaveTabulatedData")};
    // The index 1.5, empty tables and grids and a grey colour until the
    // first Prep; every Prep builds it again from the inputs.
    ComplexIorData optics;

    void reset() { optics.reset(); }

    // The display colour of a built-in medium; grey for any other name.
    static tq::math::Rgbad colorForType(tq::String type);
};

extern "C" {
TQ_API bool complexIorInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool complexIorPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool complexIorEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool complexIorFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
