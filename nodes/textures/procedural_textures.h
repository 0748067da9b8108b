#pragma once

// The procedural texture types of the core node library and their node
// data: "color" (a constant colour, varied per instance), "checker" and
// "grid" (patterns of the texture coordinate), "randomColor" (a colour per
// instance), "triplanar" (three sources picked and blended by the normal)
// and "noise" (fractal simplex noise of the shading point). Each record
// leads with the texture part its base type binds, so the base's procedures
// work on the front of it; the fields after the leading part keep the order
// node libraries built apart read them in.

#include "core/math/tq_math.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"
#include "quelt_sdk/model/projection.h"
#include "quelt_sdk/model/texture.h"
#include "quelt_sdk/model/texture3d.h"

namespace tq::nodes {

// A 3D texture's transform split once at Prep when it is constant; else it
// is split at every evaluation. The projection's results are the same bit
// for bit either way.
struct ConstantMapping {
    bool constant = false;
    quelt_sdk::impl::ProjectionMapping mapping{};

    void prep(quelt_sdk::Texture3D const& texture)
    {
        constant = texture.xform.constant;
        if (constant)
            mapping = quelt_sdk::impl::splitXform(texture.xform.value);
    }
    // What the projection takes: the split, or null to split there.
    quelt_sdk::impl::ProjectionMapping const* get() const noexcept { return constant ? &mapping : nullptr; }
};

struct ColorTexture : quelt_sdk::Texture {
    quelt_sdk::InputInfo<math::Rgbad> color{String("color")};
    quelt_sdk::InputInfo<double> variation{String("variation")};
    // Whether the variation (with a default context, at Prep) is non-zero:
    // without it Eval neither reads the variation nor draws.
    bool hasVariation = false;
};

struct CheckerTexture : quelt_sdk::Texture3D {
    quelt_sdk::InputInfo<math::Rgbad> color1{String("color1")};
    quelt_sdk::InputInfo<math::Rgbad> color2{String("color2")};
    quelt_sdk::InputInfo<bool> invert{String("invert")};
    quelt_sdk::InputInfo<double> blur{String("blur")};
};

struct GridTexture : quelt_sdk::Texture3D {
    quelt_sdk::InputInfo<math::Rgbad> color{String("color")};
    quelt_sdk::InputInfo<math::Rgbad> background{String("background")};
    quelt_sdk::InputInfo<math::Vec2d> count{String("count")};
    quelt_sdk::InputInfo<math::Vec2d> thickness{String("thickness")};
    quelt_sdk::InputInfo<bool> invert{String("invert")};
};

struct TriplanarTexture : quelt_sdk::Texture3D {
    quelt_sdk::InputInfo<math::Rgbad> xAxis{String("xAxis")};
    quelt_sdk::InputInfo<math::Rgbad> yAxis{String("yAxis")};
    quelt_sdk::InputInfo<math::Rgbad> zAxis{String("zAxis")};
    quelt_sdk::InputInfo<double> blend{String("blend")};
    quelt_sdk::OutputInfo outVector{String("outVector")};
    quelt_sdk::OutputInfo outVectorInv{String("outVectorInv")};
    // Which sources were connected at Prep: a connected X source also
    // stands in for an unconnected Y or Z one.
    bool xAxisConnected = false;
    bool yAxisConnected = false;
    bool zAxisConnected = false;
    ConstantMapping xformSplit;
};

struct NoiseTexture : quelt_sdk::Texture3D {
    quelt_sdk::InputInfo<double> scale{String("scale")};
    quelt_sdk::InputInfo<unsigned long long> octaves{String("octaves")};
    quelt_sdk::InputInfo<double> amplitude{String("amplitude")};
    quelt_sdk::InputInfo<double> lacunarity{String("lacunarity")};
    quelt_sdk::InputInfo<double> persistence{String("persistence")};
    quelt_sdk::InputInfo<double> range{String("range")};
    quelt_sdk::InputInfo<double> offset{String("offset")};
    quelt_sdk::OutputInfo outValue{String("outValue")};
    quelt_sdk::OutputInfo outVector{String("outVector")};
    quelt_sdk::OutputInfo outVectorInv{String("outVectorInv")};
    ConstantMapping xformSplit;
};

} // namespace tq::nodes

extern "C" {
TQ_API bool colorInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool colorPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool colorEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool colorFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool checkerInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool checkerPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool checkerEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool checkerFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool gridInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool gridPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool gridEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool gridFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool randomColorInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool randomColorPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool randomColorEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool randomColorFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool triplanarInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool triplanarPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool triplanarEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool triplanarFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool noiseInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool noisePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool noiseEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool noiseFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
