// A "UsdUVTexture" shader as one native texture node: a bump map when it
// feeds a displacement, a normal map when it feeds a normal, a file texture
// otherwise. Its coordinates come from the transform feeding "st" or, when
// nothing transforms them, from a wrap node made only when neither direction
// repeats (the native default) or leaves the choice to the file. A colour
// texture's scale and bias (texel * scale + bias) become a colour blend over
// it and, for the alpha, two scalar operations.

#include "usd/importer_usd.h"

#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd_util.h"
#include "usd/shading_call.h"
#include "usd/shading_texture.h"

namespace tq::quelt_sdk {

namespace {

// Bump maps scale their slopes by the cube of the strength; half keeps a
// displacement texture gentle.
constexpr double bumpStrength = 0.5;
constexpr double normalStrength = 1.0;

bool pathHolds(String const& path, char const* text)
{
    return path.contains(String(text), true);
}

String textureType(String const& input)
{
    if (input == "displacement")
        return String("bumpMap");
    if (input == "normal")
        return String("normalMap");
    return String("fileTexture");
}

bool strictAlphaOf(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    usd::UsdAttribute const attr = prim.GetAttribute(usd::TfToken("quelt:strictAlpha"));
    bool strict = true;
    if (attr.IsValid() && attr.Get(&strict, time))
        return strict;
    return true;
}

bool isUnit(math::Vec4d const& v, int first, int count)
{
    for (int i = first; i < first + count; ++i)
        if (v[i] != 1.0)
            return false;
    return true;
}

bool isZero(math::Vec4d const& v, int first, int count)
{
    for (int i = first; i < first + count; ++i)
        if (v[i] != 0.0)
            return false;
    return true;
}

} // namespace

bool normalMapFlipsGreen(String const& path)
{
    bool const directX = (pathHolds(path, "dx") || pathHolds(path, "directx")) && !pathHolds(path, "opengl") &&
                         !pathHolds(path, "normalgl") && !pathHolds(path, "_gl_");
    if (directX)
        return true;
    bool const openGl = pathHolds(path, "gl") && !pathHolds(path, "directx") && !pathHolds(path, "normaldx") &&
                        !pathHolds(path, "_dx_");
    return !openGl;
}

NormalDecoding normalDecodingOf(math::Vec4d const& scale, math::Vec4d const& bias, String const& path)
{
    // Left at their fallbacks, scale and bias say nothing of the encoding:
    // the file's name is the only hint.
    if (isUnit(scale, 0, 3) && isZero(bias, 0, 3))
        return NormalDecoding{false, normalMapFlipsGreen(path)};
    // Authored, they are the decoding itself, n = texel * scale + bias: the
    // native map decodes 2 * texel - 1 (Y up), so a channel whose scale is
    // negative runs the other way; their magnitudes are taken as that usual
    // range.
    return NormalDecoding{scale[0] < 0.0, scale[1] < 0.0};
}

Node ImporterUsd::readUvTexture(ShadingCall const& call)
{
    bool const strictAlpha = strictAlphaOf(call.prim, timeCode);
    usd::SdfAssetPath file;
    math::Vec2d st{0.0, 0.0};
    usd::TfToken wrapS("useMetadata");
    usd::TfToken wrapT("useMetadata");
    math::Vec4d fallback{0.0, 0.0, 0.0, 0.0};
    math::Vec4d scale{1.0, 1.0, 1.0, 1.0};
    math::Vec4d bias{0.0, 0.0, 0.0, 0.0};
    usd::TfToken sourceColorSpace("auto");
    NodeConnection const fileRecord =
        readConnection(call.material, call.parent, call.shader, String("file"), file);
    NodeConnection stRecord = readConnection(call.material, call.parent, call.shader, String("st"), st);
    readConnection(call.material, call.parent, call.shader, String("wrapS"), wrapS);
    readConnection(call.material, call.parent, call.shader, String("wrapT"), wrapT);
    NodeConnection const fallbackRecord =
        readConnection(call.material, call.parent, call.shader, String("fallback"), fallback);
    readConnection(call.material, call.parent, call.shader, String("scale"), scale);
    readConnection(call.material, call.parent, call.shader, String("bias"), bias);
    readConnection(call.material, call.parent, call.shader, String("sourceColorSpace"), sourceColorSpace);

    String const filePath = resolvedAssetPath(file);
    if (filePath.len() == 0 && fileRecord.authored && !file.GetAssetPath().empty()) {
        String const key(call.prim.GetPath().GetText());
        if (!missingTexturesWarned.findNode(key)) {
            missingTexturesWarned.set(key, true);
            logWarning("USD: Texture file '%s' of %s was not found.", file.GetAssetPath().c_str(), key.buf());
        }
    }
    String const type = textureType(call.input);
    String const colorSpace = sourceColorSpace == "raw" ? String("linear") : String(sourceColorSpace.GetText());

    Node texture = findOrCreateNode(nullptr, type, call.baseName,
                                    call.displayName + " (" + tq::Path::file(filePath, true, true) + ")");
    texture.setPath(filePath);
    bool const normalMap = type == "normalMap";
    bool const bumpMap = type == "bumpMap";
    if (normalMap) {
        NormalDecoding const decoding = normalDecodingOf(scale, bias, filePath);
        texture[String("flipRed")] = decoding.flipRed;
        texture[String("flipGreen")] = decoding.flipGreen;
        texture[String("strength")] = normalStrength;
    }
    texture[String("colorSpace")] = colorSpace;
    if (bumpMap)
        texture[String("strength")] = bumpStrength;
    if (texture.hasInput(String("strictAlpha"), AttrType::Null))
        texture[String("strictAlpha")] = strictAlpha;
    // A UsdUVTexture's rgb does not depend on its alpha: the alpha acts
    // only through the opacity it is connected to, so a cut-out keeps the
    // colour it has and an opaque surface ignores the alpha altogether.
    if (texture.hasInput(String("alphaOverBorder"), AttrType::Null))
        texture[String("alphaOverBorder")] = false;
    if (normalMap || bumpMap)
        texture[String("interpolation")] = "bicubic";
    if (texture.hasInput(String("borderColor"), AttrType::Null)) {
        setAndLink(texture[String("borderColor")], math::Rgbad{fallback[0], fallback[1], fallback[2], fallback[3]},
                   fallbackRecord, "outColor");
    }

    String const wrapU(wrapS.GetText());
    String const wrapV(wrapT.GetText());
    // One direction that repeats, or leaves it to the file, keeps the native
    // default coordinates: no wrap node then.
    if (!stRecord.node && !(wrapU == "repeat" || wrapV == "repeat" || wrapU == "useMetadata" ||
                            wrapV == "useMetadata"))
        stRecord.node = findOrCreateNode(nullptr, String("texform"), call.baseName + "_xf",
                                         call.displayName + " (texform)");
    if (stRecord.node) {
        stRecord.node[String("wrapU")] = wrapU == "repeat";
        stRecord.node[String("wrapV")] = wrapV == "repeat";
        stRecord.node[String("mirrorU")] = wrapU == "mirror";
        stRecord.node[String("mirrorV")] = wrapV == "mirror";
        texture[String("uvCoord")] |= stRecord.output(String("outUV"), false);
    }
    // A normal or bump map decodes its texels itself: the scale and bias
    // such a texture carries are that decoding's (a normal map took their
    // directions above), written for renderers that read the raw texels.
    if (normalMap || bumpMap)
        return texture;
    return scaledAndBiased(texture, call, scale, bias);
}

Node ImporterUsd::scaledAndBiased(Node texture, ShadingCall const& call, math::Vec4d const& scale,
                                  math::Vec4d const& bias)
{
    bool const colourKept = isUnit(scale, 0, 3) && isZero(bias, 0, 3);
    bool const alphaKept = scale[3] == 1.0 && bias[3] == 0.0;
    if (!texture || (colourKept && alphaKept))
        return texture;

    ScaledAlpha alpha{texture.output(String("outAlpha")), texture.output(String("outAlphaInv"))};
    if (!alphaKept) {
        Node times = findOrCreateNode(nullptr, String("scalarOp"), call.baseName + "_sa",
                                      call.displayName + " (alpha scale)");
        Node plus = findOrCreateNode(nullptr, String("scalarOp"), call.baseName + "_ba",
                                     call.displayName + " (alpha bias)");
        if (times && plus) {
            times[String("operation")] = "multiply";
            times[String("valueA")] |= alpha.alpha;
            times[String("valueB")] = scale[3];
            plus[String("operation")] = "add";
            plus[String("valueA")] |= times.output(String("outValue"));
            plus[String("valueB")] = bias[3];
            alpha = ScaledAlpha{plus.output(String("outValue")), Output()};
        }
    }
    Node result = texture;
    if (!colourKept) {
        // From the bottom: the texel, times the scale, plus the bias.
        Node blend = findOrCreateNode(nullptr, String("colorBlend"), call.baseName + "_sb",
                                      call.displayName + " (scale and bias)");
        if (blend) {
            // An array of objects keeps its first element when cleared: the
            // top layer takes it.
            Input colours = blend[String("colors")];
            colours.clearInputs();
            unsigned long long made = 0;
            auto layer = [&](char const* mode) {
                Input element = made++ == 0 && colours.inputCount() == 1 ? colours[0ull] : colours.appendElement();
                element[String("blendMode")] = mode;
                element[String("opacity")] = 1.0;
                return element[String("color")];
            };
            if (!isZero(bias, 0, 3))
                layer("add") = math::Rgbad{bias[0], bias[1], bias[2], 1.0};
            if (!isUnit(scale, 0, 3))
                layer("multiply") = math::Rgbad{scale[0], scale[1], scale[2], 1.0};
            layer("normal") |= texture.output(String("outColor"));
            result = blend;
        }
    }
    scaledTextureAlphas.set(result.id(), alpha);
    return result;
}

} // namespace tq::quelt_sdk
