#pragma once

// The node data of an "spd" node: a spectral power distribution for
// emitters, as (wavelength in nm, value) points through "outSpectrum", from
// a built-in luminaire named by "type", the SPD file of a path node
// connected to "path" (type "path") or the text of "data" (type "data").
// A source that yields no points falls back to the built-in spectrum named
// by the type, which for "path" and "data" is empty.

#include "nodes/spectral/spectral_outputs.h"

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"
#include "quelt_sdk/model/texture.h"

// The texture part comes first: the texture base binds, prepares and answers
// it; every texture output shows yellow, whatever the spectrum.
struct SpdNode {
    tq::quelt_sdk::Texture texture;
    tq::quelt_sdk::InputInfo<tq::String> type{tq::String("type")};
    tq::quelt_sdk::InputInfo<tq::quelt_sdk::interfaces::INode*> path{tq::String("path")};
    tq::quelt_sdk::InputInfo<tq::String> data{tq::String("data")};
    tq::quelt_sdk::OutputInfo outSpectrum{tq::String("outSpectrum")};
    // Rebuilt by every Prep; "outSpectrum" is a view of it. The unit travels
    // with it ("radiance", or what the SPD text names); no output gives it.
    tq::nodes::Pairs spectrum;
    tq::String unit;
    tq::math::Rgbad color = tq::math::Rgbad::yellow;
};

extern "C" {
TQ_API bool spdInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool spdPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool spdEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool spdFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
