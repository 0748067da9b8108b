#pragma once

// How the materials and lights evaluate a connected input at a hit. These few
// functions are the materials' whole use of the evaluation context, so the
// context's own interface stays out of the material headers.

#include "engine/base/material_records.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt {

// `input` evaluated as a plain float limited to 0..1 through the hit's
// context (its current input becomes `input`, its mode a plain float).
float evaluateFloat01(EvaluateContext* eval, quelt_sdk::Input const& input);
// The same without the limits.
float evaluateFloat(EvaluateContext* eval, quelt_sdk::Input const& input);

// `input` evaluated as a normal (the context's mode set to normals), or
// the zero vector when nothing can be read.
float3 evaluateNormal(EvaluateContext* eval, quelt_sdk::Input const& input);

// `input` evaluated as a colour (both mode bits clear), not clamped. Without
// a hit context the input is read at no particular point.
Rgb evaluateRgb(EvaluateContext* eval, quelt_sdk::Input const& input);

// The colours read at one hit through one evaluation context, each with
// the output it came from: a blend keeps one for all its leaves, so the
// inputs of several leaves connected to one output read it once. The
// context must stand where the values were read; whoever moves it (a
// normal map's frame) clears the record.
// A colour read straight from a texture's texels is kept under its binding
// instead, with no output, where several leaves mix (hitSharesTexels): the
// leaves of a plastic read their base's and their walk's colour from one
// texture so.
struct HitReads {
    static constexpr unsigned capacity = 4;
    struct Entry {
        quelt_sdk::interfaces::IOutput const* output;
        quelt_sdk::DirectColour const* direct;
        std::uint32_t flags;
        Rgb value;
    };
    Entry entries[capacity];
    unsigned count;

    void clear() noexcept { count = 0; }
};

// `input` as a colour at the material's hit: through the blend's record of
// this hit's reads when the context carries one (hitSharesReads), else as
// evaluateRgb through its evaluation context.
Rgb evaluateRgb(MaterialContext& ctx, quelt_sdk::Input const& input);

// The binding through which `input` reads its colour straight from a
// texture's texels (quelt_sdk/model/direct_colour.h): when it is linked,
// with nothing in between, to an output whose node type offers one. Null
// otherwise. Asked on the scene thread, as a material prepares; the
// binding lives with the texture, which keeps it right at every Prep.
quelt_sdk::DirectColour const* directColourOf(quelt_sdk::Input const& input);

// `input` as a colour at the material's hit, read from `direct` where it
// serves the hit, else as evaluateRgb(ctx, input) reads it: both give the
// same colour, the direct read without evaluating the texture's node.
Rgb evaluateRgb(MaterialContext& ctx, quelt_sdk::Input const& input, quelt_sdk::DirectColour const* direct);

// The same through a context made for the instance and its sixteen UV sets
// (or none): a light reads its inputs so at a point it sampled.
float evaluateFloat01At(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs);
float evaluateFloatAt(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs);
Rgb evaluateRgbAt(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs);

} // namespace tq::quelt
