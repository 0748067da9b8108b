// The file texture's Eval: the texture coordinate through the image's
// orientation, one sample of the cached image (or of the fallback buffer),
// the border colour outside the image, the per-instance variation, the
// inversion and the conversion to linear colour, then the requested output.
// A request for converted colour reads the linear copy Prep made, where
// there is one, and converts nothing; without one a filtered lookup
// converts each texel it weighs, so the filter is always one of light.
// It runs on every render thread at once, reads only the record, and
// allocates nothing for its colour outputs.

#include "core/math/tq_texel_filter.h"
#include "core/system/tq_path.h"
#include "nodes/core/colour_pixel.h"
#include "nodes/core/float_environment.h"
#include "nodes/core/records.h"
#include "nodes/textures/colour_variation.h"
#include "nodes/textures/file_texture.h"
#include "nodes/textures/image_textures.h"
#include "nodes/values/answer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using imageio::LinearTexels;
using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt_sdk::EvalCtx;

// The context flags Eval reads: a value read as data (opacity, transparency,
// scatter and grass parameters), and a read for mesh displacement.
constexpr std::uint32_t kNonColorData = 2u;
constexpr std::uint32_t kDisplacement = 4u;
constexpr double kOpaque = 1e-12; // an alpha this close to 1 covers the border fully
constexpr double kOneThird = 1.0 / 3.0;
// Below half an 8-bit step of alpha, a texel's colour has not survived its
// association with the alpha.
constexpr double kNoCoverage = 0.5 / 255.0;

using Coordinate = quelt_sdk::TexelCoordinate;

// (u, v) as the image's EXIF orientation lays the file out, in the single
// precision the lookups take.
Coordinate orient(Vec2d const& uv, std::int32_t orientation)
{
    return quelt_sdk::orientTexel(float(uv.x()), float(uv.y()), orientation);
}

void vary(Rgbad& colour, double amount, std::uint64_t instanceKey)
{
    Vec3d const varied =
        varyColour(Vec3d{colour.r(), colour.g(), colour.b()}, amount, instanceRandom(instanceKey));
    colour.r() = varied.x();
    colour.g() = varied.y();
    colour.b() = varied.z();
}

bool inside(Coordinate c, bool closed)
{
    if (closed)
        return c.s >= 0.0f && c.s <= 1.0f && c.t >= 0.0f && c.t <= 1.0f;
    return c.s >= 0.0f && c.s < 1.0f && c.t >= 0.0f && c.t < 1.0f;
}

// The cached image, through the lookup the filter names.
void sampleCached(FileTexture const& texture, Coordinate c, float* rgba)
{
    switch (texture.data.filter) {
    case 2:
        impl_imageRgbaBicubic(texture.image.image, c.s, c.t, rgba);
        return;
    case 1:
        impl_imageRgbaBilinear(texture.image.image, c.s, c.t, rgba);
        return;
    default:
        impl_imageRgbaNearest(texture.image.image, c.s, c.t, rgba);
        return;
    }
}

// The linear copy, through the lookup the filter names.
void sampleLinear(FileTexture const& texture, Coordinate c, float* rgba)
{
    LinearTexels const& linear = *texture.linear;
    switch (texture.data.filter) {
    case 2:
        linear.bicubic(c.s, c.t, rgba);
        return;
    case 1:
        linear.bilinear(c.s, c.t, rgba);
        return;
    default:
        linear.nearest(c.s, c.t, rgba);
        return;
    }
}

// The requests answered from the encoded values whatever the colour space:
// the vectors, and the inverted colour, whose inversion comes before the
// conversion.
bool readsEncoded(EvalCtx const* ctx, FileTexture const& texture)
{
    return asks(ctx, texture.outVector) || asks(ctx, texture.outVectorInv) || asks(ctx, texture.outColorInv);
}

// The buffer's kept channels as r, g, b, a: grey spread over r, g and b,
// the alpha the data names.
void spreadChannels(FileTexture const& texture, int channels, float* rgba)
{
    if (channels == 1)
        rgba[1] = rgba[2] = rgba[0];
    else if (channels == 2)
        rgba[2] = rgba[1];
    if (channels >= 1 && channels <= 3) {
        FileTexture::Data const& data = texture.data;
        rgba[3] = data.hasAlpha ? rgba[data.alphaChannel] : 1.0f;
    }
}

// The fallback buffer, which holds at most four channels (Prep saw to it):
// interpolated with periodic wrapping, or the pixel itself, black outside.
void sampleBuffer(FileTexture const& texture, Coordinate c, float* rgba)
{
    HeldFloatEnvironment const held;
    imageio::SampledImage const& image = *texture.direct;
    float const w = float(texture.spec.width);
    float const h = float(texture.spec.height);
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    using Filter = imageio::SampledImage::Filter;
    Filter const filter = texture.data.filter == 2 ? Filter::Bicubic
                          : texture.data.filter == 1 ? Filter::Bilinear
                                                     : Filter::Nearest;
    image.sample(filter, c.s * w, c.t * h, rgba);
    spreadChannels(texture, image.channels(), rgba);
}

// One texel of the fallback buffer, as sampleBuffer's nearest lookup gives
// it.
void bufferTexel(FileTexture const& texture, std::uint32_t x, std::uint32_t y, float* rgba)
{
    HeldFloatEnvironment const held;
    imageio::SampledImage const& image = *texture.direct;
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    image.sample(imageio::SampledImage::Filter::Nearest, float(x), float(y), rgba);
    spreadChannels(texture, image.channels(), rgba);
}

// The image reader hands colour over associated with its alpha (multiplied
// by it, as a file with straight alpha is read): the colour as the file
// stores it is that divided by the alpha again, in the file's encoding. A
// texel with no alpha left keeps no colour to recover and stays black.
void unassociate(FileTexture const& texture, Rgbad& sample, double alpha, bool applied)
{
    if (!(alpha > kNoCoverage))
        return;
    bool const reencode = applied && texture.fromLinear && texture.toLinear;
    if (reencode)
        convertPixel(*texture.fromLinear, sample.c);
    for (int i = 0; i < 3; ++i)
        sample[i] /= alpha;
    if (reencode)
        convertPixel(*texture.toLinear, sample.c);
}

// The path outputs, read in the request's context.
bool answerPath(EvalCtx* ctx, FileTexture const& texture, void* out)
{
    if (asks(ctx, texture.outDir))
        return answer(out, readInput(texture.dir, ctx));
    if (asks(ctx, texture.outFile))
        return answer(out, readInput(texture.file, ctx));
    if (asks(ctx, texture.outExt))
        return answer(out, readInput(texture.ext, ctx));
    if (asks(ctx, texture.outPath)) {
        String const file = readInput(texture.file, ctx);
        String const ext = readInput(texture.ext, ctx);
        return answer(out, tq::Path::join(readInput(texture.dir, ctx), file + ext));
    }
    return false;
}

// Outside the image, or without one: the border colour B.
bool answerBorder(EvalCtx* ctx, FileTexture const& texture, Rgbad border, bool applyColor, void* out)
{
    FileTexture::Data const& data = texture.data;
    if (data.invert) {
        for (double& channel : border.c)
            channel = 1.0 - channel;
    }
    if (asks(ctx, texture.outVector))
        return answer(out, Vec3d{border.r(), border.g(), border.b()});
    if (asks(ctx, texture.outVectorInv))
        return answer(out, Vec3d{1.0 - border.r(), 1.0 - border.g(), 1.0 - border.b()});
    if (asks(ctx, texture.outAlpha))
        return answer(out, border.a());
    if (asks(ctx, texture.outAlphaInv))
        return answer(out, 1.0 - border.a());
    if (applyColor && !data.borderConnected)
        convertPixel(*texture.toLinear, border.c);
    return quelt_sdk::evalTexture(ctx, out, texture, border) || answerPath(ctx, texture, out);
}

bool asksAlpha(EvalCtx const* ctx, FileTexture const& texture)
{
    return asks(ctx, texture.outAlpha) || asks(ctx, texture.outAlphaInv);
}

// The variation and the inversion of an encoded value, which come before its
// conversion.
void varyAndInvert(EvalCtx const* ctx, FileTexture const& texture, Rgbad& sample, double amount)
{
    FileTexture::Data const& data = texture.data;
    if (data.hasVariation && !asksAlpha(ctx, texture))
        vary(sample, amount, ctx->hash);
    if (asks(ctx, texture.outColorInv) || data.invert) {
        sample.r() = 1.0 - sample.r();
        sample.g() = 1.0 - sample.g();
        sample.b() = 1.0 - sample.b();
        if (data.hasAlpha || !data.strictAlpha)
            sample.a() = 1.0 - sample.a();
    }
}

// An image without alpha answers alpha 1: the fourth value of a lookup of
// four or more channels, or the second of two, is then a channel the file
// does not name alpha (depth, another view), kept out of the answer.
void withoutStrayAlpha(FileTexture const& texture, float* rgba)
{
    if (!texture.data.hasAlpha)
        rgba[3] = 1.0f;
}

// A filtered sample in linear colour where no linear copy serves (none fits
// the budget, the texture is inverted or varied, which act on the encoded
// values, or the image is held outside the cache): each texel of the
// footprint, fetched encoded by `fetch(x, y, rgba)`, is varied, inverted and
// converted as a sample would be, then weighted, so that the filter averages
// light whichever way the texels are held.
template <class Fetch>
void sampleConverted(EvalCtx const* ctx, FileTexture const& texture, Coordinate c, double amount, Fetch const& fetch,
                     bool wrapRows, float* rgba)
{
    std::uint32_t const width = std::uint32_t(std::max(texture.spec.width, 0));
    std::uint32_t const height = std::uint32_t(std::max(texture.spec.height, 0));
    struct Texel {
        float c[4];
    };
    auto const texel = [&](std::uint32_t x, std::uint32_t y) {
        Texel t;
        fetch(x, y, t.c);
        withoutStrayAlpha(texture, t.c);
        Rgbad value{{t.c[0], t.c[1], t.c[2], t.c[3]}};
        varyAndInvert(ctx, texture, value, amount);
        convertPixel(*texture.toLinear, value.c);
        for (int i = 0; i < 4; ++i)
            t.c[i] = float(value[std::size_t(i)]);
        return t;
    };
    float const u = c.s * float(width);
    float const v = c.t * float(height);
    if (texture.data.filter == 2)
        texel_filter::bicubic(u, v, width, height, texel, rgba);
    else
        texel_filter::bilinear(u, v, width, height, texel, rgba, wrapRows);
}

// A sample S inside the image, varied and inverted, then its output. A
// sample of the linear copy is converted already (`converted`), one of the
// converted footprint varied and inverted too (`prepared`); the border it
// may be blended with is neither.
bool answerSample(EvalCtx* ctx, FileTexture const& texture, Rgbad sample, Rgbad const& border, double amount,
                  bool applyColor, bool converted, bool prepared, void* out)
{
    FileTexture::Data const& data = texture.data;
    bool const alphaRequest = asksAlpha(ctx, texture);
    if (!prepared)
        varyAndInvert(ctx, texture, sample, amount);
    if (asks(ctx, texture.outVector))
        return answer(out, Vec3d{sample.r(), sample.g(), sample.b()});
    if (asks(ctx, texture.outVectorInv))
        return answer(out, Vec3d{1.0 - sample.r(), 1.0 - sample.g(), 1.0 - sample.b()});

    if (applyColor && !converted)
        convertPixel(*texture.toLinear, sample.c);
    if (asks(ctx, texture.outColor) || asks(ctx, texture.outColorInv)) {
        if (data.hasAlpha) {
            double const alpha = sample[std::size_t(texture.sampleAlphaChannel)];
            if (std::fabs(1.0 - alpha) >= kOpaque && texture.overBorder) {
                Rgbad under = border;
                if (applyColor && !data.borderConnected)
                    convertPixel(*texture.toLinear, under.c);
                for (int i = 0; i < 3; ++i)
                    sample[i] = sample[i] * alpha + under[i] * (1.0 - alpha);
            } else if (std::fabs(1.0 - alpha) >= kOpaque) {
                unassociate(texture, sample, alpha, applyColor);
            }
        }
        for (double& channel : sample.c)
            channel = std::clamp(channel, 0.0, 1.0);
        return answer(out, sample);
    }
    if (alphaRequest) {
        double const mean = (sample.r() + sample.g() + sample.b()) * kOneThird;
        double alpha = data.hasAlpha      ? sample[std::size_t(texture.sampleAlphaChannel)]
                       : data.strictAlpha ? sample.a()
                                          : mean;
        if (!data.strictAlpha)
            alpha = std::min(alpha, mean);
        double const value = asks(ctx, texture.outAlpha) ? alpha : 1.0 - alpha;
        return answer(out, std::clamp(value, 0.0, 1.0));
    }
    return quelt_sdk::evalTexture(ctx, out, texture, sample) || answerPath(ctx, texture, out);
}

bool evalFileTexture(EvalCtx* ctx, void* out)
{
    FileTexture const* const record = evalRecord<FileTexture>(ctx);
    if (!record)
        return false;
    FileTexture const& texture = *record;
    FileTexture::Data const& data = texture.data;

    if (asks(ctx, texture.outColorSpace))
        return answer(out, data.usedColorSpace);
    std::uint32_t const width = std::uint32_t(std::max(texture.spec.width, 0));
    std::uint32_t const height = std::uint32_t(std::max(texture.spec.height, 0));
    if (asks(ctx, texture.outRes))
        return answer(out, Vec2d{double(width), double(height)});
    if (asks(ctx, texture.outAspect))
        return answer(out, width != 0 && height != 0 ? double(float(width) / float(height)) : 1.0);

    Rgbad border = readInput(texture.borderColor, ctx);
    double const amount = data.hasVariation ? readInput(texture.variation, ctx) : 0.0;
    Vec2d const uv = readInput(texture.uvCoord, ctx);
    if (data.hasVariation)
        vary(border, amount, ctx->hash);
    Coordinate const c = orient(uv, data.exifOrientation);
    // A space chosen by name converts even values read as data; one found
    // from the file does not, and displacement never converts.
    bool const applyColor = texture.toLinear && (ctx->flags & kDisplacement) == 0 &&
                            ((ctx->flags & kNonColorData) == 0 || !data.colorSpaceIsAuto);

    float rgba[4];
    bool converted = false;
    bool prepared = false;
    if (!data.loaded || (!texture.image.image && !texture.direct))
        return answerBorder(ctx, texture, border, applyColor, out);
    if (texture.image.image) {
        if (!inside(c, false))
            return answerBorder(ctx, texture, border, applyColor, out);
        converted = applyColor && texture.linear && !readsEncoded(ctx, texture);
        // Vectors are data and stay encoded; nearest lookups give the same
        // colour converted before or after.
        bool const filtered = data.filter == 1 || data.filter == 2;
        prepared = !converted && applyColor && filtered && !asks(ctx, texture.outVector) &&
                   !asks(ctx, texture.outVectorInv);
        if (converted)
            sampleLinear(texture, c, rgba);
        else if (prepared)
            sampleConverted(
                ctx, texture, c, amount,
                [&](std::uint32_t x, std::uint32_t y, float* t) { impl_imageRgbaTexel(texture.image.image, x, y, t); },
                false, rgba);
        else
            sampleCached(texture, c, rgba);
        converted = converted || prepared;
    } else {
        if (!inside(c, true))
            return answerBorder(ctx, texture, border, applyColor, out);
        bool const filtered = data.filter == 1 || data.filter == 2;
        prepared = applyColor && filtered && !asks(ctx, texture.outVector) && !asks(ctx, texture.outVectorInv);
        if (prepared)
            sampleConverted(
                ctx, texture, c, amount,
                [&](std::uint32_t x, std::uint32_t y, float* t) { bufferTexel(texture, x, y, t); }, true, rgba);
        else
            sampleBuffer(texture, c, rgba);
        converted = prepared;
    }
    if (!prepared)
        withoutStrayAlpha(texture, rgba);
    Rgbad const sample{{rgba[0], rgba[1], rgba[2], rgba[3]}};
    return answerSample(ctx, texture, sample, border, amount, applyColor, converted, prepared, out);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool fileTextureEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalFileTexture(ctx, out);
}
