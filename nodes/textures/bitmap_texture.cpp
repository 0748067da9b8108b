// The bitmap texture: an image a host holds in memory, handed over in one
// of four buffer inputs and looked up texel by texel. The node keeps a view
// of the chosen buffer, never a copy, so the host keeps the buffer unchanged
// from Prep until the render ends. Texels are used as stored: the colour
// space and interpolation inputs are bound and snapshotted, and not applied.

#include "core/containers/tq_bufref.h"
#include "nodes/core/records.h"
#include "nodes/textures/image_textures.h"
#include "nodes/values/answer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tq::nodes {

namespace {

using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

constexpr double kOpaque = 1e-12; // an alpha this close to 1 covers the border fully
constexpr double kOneThird = 1.0 / 3.0;
constexpr float kByteToUnit = 1.0f / 255.0f;
constexpr std::uint64_t kLdrChannelBytes = 1;
constexpr std::uint64_t kHdrChannelBytes = sizeof(float);

struct BitmapTexture {
    InputInfo<Vec2d> uvCoord{String("uvCoord")};
    InputInfo<String> colorSpace{String("colorSpace")};
    InputInfo<String> interpolation{String("interpolation")};
    InputInfo<Rgbad> borderColor{String("borderColor")};
    InputInfo<unsigned long long> xRes{String("xRes")};
    InputInfo<unsigned long long> yRes{String("yRes")};
    InputInfo<BufRef> ldrRgb{String("ldrRgb")};
    InputInfo<BufRef> ldrRgba{String("ldrRgba")};
    InputInfo<BufRef> hdrRgb{String("hdrRgb")};
    InputInfo<BufRef> hdrRgba{String("hdrRgba")};
    OutputInfo outColor{String("outColor")};
    OutputInfo outColorInv{String("outColorInv")};
    OutputInfo outVector{String("outVector")};
    OutputInfo outVectorInv{String("outVectorInv")};
    OutputInfo outAlpha{String("outAlpha")};
    OutputInfo outAlphaInv{String("outAlphaInv")};
    OutputInfo outRes{String("outRes")};
    OutputInfo outMin{String("outMin")};
    OutputInfo outMax{String("outMax")};
    OutputInfo outAverage{String("outAverage")};
    OutputInfo outAverageInv{String("outAverageInv")};
    bool hasBuffer = false;
    bool isLdr = false;
    bool isHdr = false;
    std::int32_t channels = 0; // per texel of the chosen buffer, 3 or 4
    BufRef buffer;             // a view of the chosen input's stored data
    bool borderColorConnected = false;
};

// The first buffer holding data, by priority: float before 8-bit, RGBA
// before RGB.
void chooseBuffer(BitmapTexture& record)
{
    record.hasBuffer = record.isLdr = record.isHdr = false;
    record.channels = 0;
    record.buffer = BufRef();
    record.borderColorConnected = record.borderColor.input->connected();
    struct Candidate {
        InputInfo<BufRef> const* input;
        std::int32_t channels;
        bool hdr;
    };
    Candidate const candidates[] = {
        {&record.hdrRgba, 4, true}, {&record.hdrRgb, 3, true}, {&record.ldrRgba, 4, false}, {&record.ldrRgb, 3, false}};
    for (Candidate const& candidate : candidates) {
        if (candidate.input->value.count == 0)
            continue;
        record.buffer = candidate.input->value;
        record.hasBuffer = true;
        record.channels = candidate.channels;
        record.isHdr = candidate.hdr;
        record.isLdr = !candidate.hdr;
        return;
    }
}

// A coordinate in [0, 1] times a side, truncated: the texel's column or row,
// the last one for a coordinate of exactly 1.
std::uint64_t texelOf(double t, std::uint64_t side)
{
    double const p = t * double(side);
    // Beyond 2^64 - 1 (a side near it) the conversion would be undefined.
    std::uint64_t const i = p < 18446744073709549568.0 ? std::uint64_t(p) : ~std::uint64_t(0);
    return side == 0 ? 0 : std::min(i, side - 1);
}

// The texel at (u, v) inside the unit square, with alpha 1 for three
// channels. Never reads past the buffer: a texel beyond its end (a buffer
// shorter than xRes · yRes texels) is the last whole texel it holds; a
// buffer without one whole texel gives false.
bool readTexel(BitmapTexture const& record, double u, double v, std::uint64_t xRes, std::uint64_t yRes,
               Rgbad& texel)
{
    std::uint64_t const channelBytes = record.isHdr ? kHdrChannelBytes : kLdrChannelBytes;
    std::uint64_t const texelBytes = channelBytes * std::uint64_t(record.channels);
    std::uint64_t const bufferBytes = record.buffer.count * record.buffer.typeSize();
    std::uint64_t const whole = bufferBytes / texelBytes;
    if (!record.buffer.ptr || whole == 0)
        return false;
    std::uint64_t const column = texelOf(u, xRes);
    std::uint64_t const row = texelOf(v, yRes);
    std::uint64_t index = 0;
    if (__builtin_mul_overflow(row, xRes, &index) || __builtin_add_overflow(index, column, &index) ||
        index >= whole)
        index = whole - 1;
    unsigned char const* const bytes =
        static_cast<unsigned char const*>(record.buffer.ptr) + record.buffer.offset + index * texelBytes;
    texel = Rgbad{{0.0, 0.0, 0.0, 1.0}};
    for (std::int32_t c = 0; c < record.channels; ++c) {
        if (record.isHdr) {
            float value;
            std::memcpy(&value, bytes + c * kHdrChannelBytes, sizeof(value));
            texel[std::size_t(c)] = value;
        } else {
            texel[std::size_t(c)] = float(bytes[c]) * kByteToUnit;
        }
    }
    return true;
}

double mean(double r, double g, double b)
{
    return (r + g + b) * kOneThird;
}

// One minus the mean, as the sum times -1/3 plus 1.
double meanInverted(double r, double g, double b)
{
    return (r + g + b) * -kOneThird + 1.0;
}

bool answerTexel(EvalCtx* ctx, BitmapTexture const& record, Rgbad const& texel, Rgbad const& border, void* out)
{
    double const r = texel.r(), g = texel.g(), b = texel.b(), a = texel.a();
    if (asks(ctx, record.outVector))
        return answer(out, Vec3d{r, g, b});
    if (asks(ctx, record.outVectorInv))
        return answer(out, Vec3d{1.0 - r, 1.0 - g, 1.0 - b});
    Rgbad over = texel;
    if (std::abs(1.0 - a) >= kOpaque) {
        for (int i = 0; i < 3; ++i)
            over[i] = texel[i] * a + border[i] * (1.0 - a);
    }
    double const r2 = over.r(), g2 = over.g(), b2 = over.b();
    double const alpha = record.channels == 4 ? a : mean(r2, g2, b2);
    if (asks(ctx, record.outColor))
        return answer(out, over);
    if (asks(ctx, record.outColorInv))
        return answer(out, Rgbad{{1.0 - r2, 1.0 - g2, 1.0 - b2, 1.0 - a}});
    if (asks(ctx, record.outAlpha))
        return answer(out, alpha);
    if (asks(ctx, record.outAlphaInv))
        return answer(out, 1.0 - alpha);
    if (asks(ctx, record.outAverage))
        return answer(out, mean(r2, g2, b2));
    if (asks(ctx, record.outAverageInv))
        return answer(out, meanInverted(r2, g2, b2));
    if (asks(ctx, record.outMin))
        return answer(out, std::min({r2, g2, b2}));
    if (asks(ctx, record.outMax))
        return answer(out, std::max({r2, g2, b2}));
    return false;
}

bool answerBorder(EvalCtx* ctx, BitmapTexture const& record, Rgbad const& border, void* out)
{
    double const r = border.r(), g = border.g(), b = border.b(), a = border.a();
    if (asks(ctx, record.outColor))
        return answer(out, border);
    if (asks(ctx, record.outColorInv))
        return answer(out, Rgbad{{1.0 - r, 1.0 - g, 1.0 - b, 1.0 - a}});
    if (asks(ctx, record.outVector))
        return answer(out, Vec3d{r, g, b});
    if (asks(ctx, record.outVectorInv))
        return answer(out, Vec3d{1.0 - r, 1.0 - g, 1.0 - b});
    // An unconnected border is a colour, not a coverage: nothing covers there.
    if (asks(ctx, record.outAlpha))
        return answer(out, record.borderColorConnected ? a : 0.0);
    if (asks(ctx, record.outAlphaInv))
        return answer(out, record.borderColorConnected ? 1.0 - a : 1.0);
    if (asks(ctx, record.outAverage))
        return answer(out, mean(r, g, b));
    if (asks(ctx, record.outAverageInv))
        return answer(out, meanInverted(r, g, b));
    if (asks(ctx, record.outMin))
        return answer(out, std::min({r, g, b}));
    if (asks(ctx, record.outMax))
        return answer(out, std::max({r, g, b}));
    return false;
}

bool initBitmapTexture(INode* node, void** data)
{
    BitmapTexture* const record = initRecord<BitmapTexture>(node, data);
    return record &&
           bindInputs(node, record->uvCoord, record->colorSpace, record->interpolation, record->borderColor,
                      record->xRes, record->yRes, record->ldrRgb, record->ldrRgba, record->hdrRgb, record->hdrRgba) &&
           bindOutputs(node, record->outColor, record->outColorInv, record->outVector, record->outVectorInv,
                       record->outAlpha, record->outAlphaInv, record->outRes, record->outMin, record->outMax,
                       record->outAverage, record->outAverageInv);
}

bool prepBitmapTexture(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto& record = *static_cast<BitmapTexture*>(data);
    if (!prepInputs(record.uvCoord, record.colorSpace, record.interpolation, record.borderColor, record.xRes,
                    record.yRes, record.ldrRgb, record.ldrRgba, record.hdrRgb, record.hdrRgba))
        return false;
    chooseBuffer(record);
    return true;
}

bool evalBitmapTexture(EvalCtx* ctx, void* out)
{
    BitmapTexture const* const record = evalRecord<BitmapTexture>(ctx);
    if (!record || !out)
        return false;
    std::uint64_t const xRes = readInput(record->xRes, ctx);
    std::uint64_t const yRes = readInput(record->yRes, ctx);
    if (asks(ctx, record->outRes))
        return answer(out, Vec2d{double(float(xRes)), double(float(yRes))});
    Vec2d const uv = readInput(record->uvCoord, ctx);
    Rgbad const border = readInput(record->borderColor, ctx);
    double const u = uv.x(), v = uv.y();
    Rgbad texel;
    if (record->hasBuffer && u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0 &&
        readTexel(*record, u, v, xRes, yRes, texel))
        return answerTexel(ctx, *record, texel, border, out);
    return answerBorder(ctx, *record, border, out);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool bitmapTextureInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initBitmapTexture(node, data);
}

extern "C" TQ_API bool bitmapTexturePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepBitmapTexture(node, data);
}

extern "C" TQ_API bool bitmapTextureEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalBitmapTexture(ctx, out);
}

extern "C" TQ_API bool bitmapTextureFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::BitmapTexture>(data);
}
