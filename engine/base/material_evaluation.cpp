/*
 * Reads material and light inputs as floats, normals or colours. Reads at a hit reuse one mutable
 * evaluation context: each points it at the input, sets the mode bits and then evaluates, so the
 * context is left on the last input read. Colour reads of a blend's leaves can first look in a
 * small per-hit record, keyed by output or by texel binding, and fall back to plain evaluation.
 * The At variants build a context of their own for a sampled point and leave no hit context
 * changed.
 */
#include "engine/base/material_evaluation.h"

#include "engine/base/evaluate_context.h"
#include "engine/base/instance.h"

#include "quelt_sdk/model/direct_colour.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Colours are read with both mode bits clear, plain floats with 0x02 alone.
constexpr std::uint32_t modeBits = 0x02 | 0x04;
constexpr std::uint32_t plainFloat = 0x02;
constexpr std::uint32_t normalMode = 0x04;

} // namespace

// An empty handle is answered here, as zero or black: setting it on the
// context would leave the context on the input it read before.
float evaluateFloat01(EvaluateContext* eval, quelt_sdk::Input const& input)
{
    // Without a hit context the input is read at no particular point.
    if (eval == nullptr)
        return static_cast<float>(std::clamp(input.asReal(true, nullptr), 0.0, 1.0));
    if (input.isNull())
        return 0.f;
    eval->setInputAndOutput(input);
    // Both mode bits are cleared before one is set, because the previous read may have left the
    // other; the remaining flags survive. Flags of 0x07 become 0x01, then 0x03.
    eval->flags = (eval->flags & ~modeBits) | plainFloat;
    return eval->asFloat01();
}

float evaluateFloat(EvaluateContext* eval, quelt_sdk::Input const& input)
{
    if (eval == nullptr)
        return static_cast<float>(input.asReal(true, nullptr));
    if (input.isNull())
        return 0.f;
    eval->setInputAndOutput(input);
    eval->flags = (eval->flags & ~modeBits) | plainFloat;
    return eval->asFloat();
}

// The vector comes back as read, not normalised here, and may be zero, so a caller that divides by
// its length must test it first.
float3 evaluateNormal(EvaluateContext* eval, quelt_sdk::Input const& input)
{
    if (eval == nullptr) {
        math::Vec3d const v = input.asVec3(true, nullptr);
        return float3{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    }
    if (input.isNull())
        return float3{0.f, 0.f, 0.f};
    eval->setInputAndOutput(input);
    eval->flags = (eval->flags & ~modeBits) | normalMode;
    return eval->asFloat3();
}

Rgb evaluateRgb(EvaluateContext* eval, quelt_sdk::Input const& input)
{
    if (eval == nullptr) {
        // Only the first three components are kept; alpha is dropped.
        math::Rgbad const c = input.asRgba(true, nullptr);
        return Rgb{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    }
    if (input.isNull())
        return Rgb{0.f, 0.f, 0.f};
    eval->setInputAndOutput(input);
    eval->flags &= ~modeBits;
    return eval->asRgb();
}

Rgb evaluateRgb(MaterialContext& ctx, quelt_sdk::Input const& input)
{
    EvaluateContext* const eval = ctx.evalContext;
    // The flag is tested before sharedReads is touched, since that pointer is valid only with it.
    // Empty inputs also leave here, for the plain overload to answer as black.
    if ((ctx.hitFlags & hitSharesReads) == 0 || eval == nullptr || input.isNull())
        return evaluateRgb(eval, input);
    eval->setInputAndOutput(input);
    eval->flags &= ~modeBits;
    // Taken only after the input is set, as the context would otherwise still describe the
    // previous one.
    quelt_sdk::interfaces::IOutput const* const output = eval->output;
    // An unconnected input reads its own value, which costs nothing to read.
    if (output == nullptr)
        return eval->asRgb();
    HitReads& reads = *ctx.sharedReads;
    for (unsigned i = 0; i < reads.count; ++i) {
        HitReads::Entry const& entry = reads.entries[i];
        // The flags are part of the key, so one output read under different flags gets separate
        // entries. Texel entries hold a null output and cannot match, as output is non-null here.
        if (entry.output == output && entry.flags == eval->flags)
            return entry.value;
    }
    Rgb const value = eval->asRgb();
    // A full record only costs speed: a fifth distinct output is evaluated on every read, with the
    // same result.
    if (reads.count < HitReads::capacity)
        reads.entries[reads.count++] = HitReads::Entry{output, nullptr, eval->flags, value};
    return value;
}

quelt_sdk::DirectColour const* directColourOf(quelt_sdk::Input const& input)
{
    // Only the scene's own inputs read a linked colour output as its value
    // unchanged; a node reference or an output of another type would be
    // converted on the way.
    auto const* const stored = dynamic_cast<quelt_sdk::impl::Input const*>(input.get());
    if (stored == nullptr || stored->m_value.tag == quelt_sdk::AttrType::Node)
        return nullptr;
    quelt_sdk::interfaces::IOutput const* const output = stored->m_output;
    if (output == nullptr || output->type() != quelt_sdk::AttrType::Rgba)
        return nullptr;
    // A node of another implementation fails the cast and yields null, which sends the caller down
    // the ordinary evaluation path.
    auto const* const node = dynamic_cast<quelt_sdk::impl::Node const*>(output->node());
    return node != nullptr ? node->directColour(output) : nullptr;
}

Rgb evaluateRgb(MaterialContext& ctx, quelt_sdk::Input const& input, quelt_sdk::DirectColour const* direct)
{
    if (direct == nullptr || ctx.evalContext == nullptr)
        return evaluateRgb(ctx, input);
    // Null here means the texels are read afresh and nothing is recorded.
    HitReads* const reads = (ctx.hitFlags & hitSharesTexels) != 0 ? ctx.sharedReads : nullptr;
    if (reads != nullptr)
        for (unsigned i = 0; i < reads->count; ++i)
            if (reads->entries[i].direct == direct)
                return reads->entries[i].value;
    float rgb[3];
    // rgb is used only once the read has succeeded. On failure nothing is stored under the
    // binding, and the overload called may still record the colour under its output.
    if (!direct->read(ctx.evalContext->uvs, rgb))
        return evaluateRgb(ctx, input);
    Rgb const value{rgb[0], rgb[1], rgb[2]};
    if (reads != nullptr && reads->count < HitReads::capacity)
        reads->entries[reads->count++] = HitReads::Entry{nullptr, direct, 0u, value};
    return value;
}

float evaluateFloat01At(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs)
{
    return EvaluateContext::make(instance, input, uvs, true).asFloat01();
}

float evaluateFloatAt(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs)
{
    return EvaluateContext::make(instance, input, uvs, true).asFloat();
}

Rgb evaluateRgbAt(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs)
{
    return EvaluateContext::make(instance, input, uvs, false).asRgb();
}

} // namespace tq::quelt
