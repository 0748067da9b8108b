#pragma once

// The node data of a "spectrum" node: a list of (wavelength in nm, value)
// points passed on unchanged through "outPoints", and the colour they show
// through the standard texture outputs.

#include "nodes/spectral/spectral_outputs.h"

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"
#include "quelt_sdk/model/texture.h"

// The texture part comes first: the texture base binds, prepares and answers
// it.
struct SpectrumNode {
    tq::quelt_sdk::Texture texture;
    tq::quelt_sdk::InputInfo<tq::BufRef> points{tq::String("points")};
    tq::quelt_sdk::InputInfo<tq::String> data{tq::String("data")};
    tq::quelt_sdk::OutputInfo outPoints{tq::String("outPoints")};
    // Rebuilt by every Prep; "outPoints" is a view of them.
    tq::nodes::Pairs pointsHeld;
    tq::math::Rgbad color = tq::math::Rgbad::grey; // also while there are no points
};

extern "C" {
TQ_API bool spectrumInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool spectrumPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool spectrumEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool spectrumFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
