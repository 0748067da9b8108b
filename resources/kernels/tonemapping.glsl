// Shared by the image kernels: the tone-mapping head of their push-constant
// blocks (offsets 0 to 55), the fixed linear Rec. 709 / XYZ matrices and the
// four operators. Each operator takes exposed XYZ to display XYZ with 1 as
// display white, exactly as the processor film's operators do, so a GPU
// image and a processor image of the same film agree.

struct StructReinhard {
    float exposureBias;
    float burn;
};
struct StructFalseColor {
    float exposureBias;
    float gamma;
};
struct StructAces {
    float exposureBias;
};
struct StructFilmicHable {
    float A, B, C, D, E, F;
    float exposureBias;
    float invWhite;
};

// Declares the head as the first members of a push-constant block.
#define TONEMAPPING_PARAMS_HEAD                                  \
    layout(offset = 0) StructReinhard reinhard;                  \
    layout(offset = 8) StructFalseColor falsecolor;              \
    layout(offset = 16) StructAces aces;                         \
    layout(offset = 20) StructFilmicHable filmicHable;           \
    layout(offset = 52) uint tmType;

const uint kTonemapReinhard = 0u;
const uint kTonemapAces = 1u;
const uint kTonemapFilmic = 2u;
const uint kTonemapFalseColor = 3u;

// GLSL matrices are built column by column: these are the transposes of the
// row lists.
const mat3 XyzToRgb = mat3(3.2404542, -0.9692660, 0.0556434,
                           -1.5371385, 1.8760108, -0.2040259,
                           -0.4985314, 0.0415560, 1.0572252);
const mat3 RgbToXyz = mat3(0.4124564, 0.2126729, 0.0193339,
                           0.3575761, 0.7151522, 0.1191920,
                           0.1804375, 0.0721750, 0.9503041);

vec3 HsvToRgb(float h, float s, float v)
{
    float c = s * v;
    float x = c * (1.0 - abs(mod(h / 60.0, 2.0) - 1.0));
    float m = v - c;
    vec3 rgb;
    if (h >= 0.0 && h < 60.0)
        rgb = vec3(c, x, 0.0);
    else if (h >= 60.0 && h < 120.0)
        rgb = vec3(x, c, 0.0);
    else if (h >= 120.0 && h < 180.0)
        rgb = vec3(0.0, c, x);
    else if (h >= 180.0 && h < 240.0)
        rgb = vec3(0.0, x, c);
    else if (h >= 240.0 && h < 300.0)
        rgb = vec3(x, 0.0, c);
    else
        rgb = vec3(c, 0.0, x);
    return rgb + vec3(m);
}

// Luminance compression with a burn share of the linear part kept; the
// chromaticity never changes. Exposure 1 and burn 1 are the identity.
vec3 toneMappingReinhard(vec3 xyz, StructReinhard p)
{
    float l = p.exposureBias * xyz.y;
    float t = (p.burn * l + 1.0) / (1.0 + l);
    float s = p.exposureBias * t;
    return vec3(xyz.x * s, l * t, xyz.z * s);
}

float acesCurve(float v)
{
    return (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
}

vec3 toneMappingAces(vec3 xyz, StructAces p)
{
    vec3 c = XyzToRgb * (p.exposureBias * xyz);
    vec3 v = vec3(0.59719 * c.x + 0.35458 * c.y + 0.04823 * c.z,
                  0.07600 * c.x + 0.90834 * c.y + 0.01566 * c.z,
                  0.02840 * c.x + 0.13383 * c.y + 0.83777 * c.z);
    vec3 k = vec3(acesCurve(v.x), acesCurve(v.y), acesCurve(v.z));
    vec3 o = vec3(1.60475 * k.x - 0.53108 * k.y - 0.07367 * k.z,
                  -0.10208 * k.x + 1.10813 * k.y - 0.00605 * k.z,
                  -0.00327 * k.x - 0.07276 * k.y + 1.07602 * k.z);
    return RgbToXyz * o;
}

float filmicCurve(float x, StructFilmicHable p)
{
    return (x * (p.A * x + p.C * p.B) + p.D * p.E) / (x * (p.A * x + p.B) + p.D * p.F) - p.E / p.F;
}

// Per channel; negative channels are held at zero before the curve, whose
// toe is not made for them.
vec3 tonemappingFilmicHable(vec3 xyz, StructFilmicHable p)
{
    vec3 c = max((XyzToRgb * xyz) * p.exposureBias, vec3(0.0));
    vec3 h = vec3(filmicCurve(c.x, p), filmicCurve(c.y, p), filmicCurve(c.z, p));
    return (RgbToXyz * h) * p.invWhite;
}

// Luminance as a ramp: black to blue below 0.1, blue through green to yellow
// up to 1, yellow to red up to 2. A negative luminance shows as black.
vec3 toneMappingFalsecolor(vec3 xyz, StructFalseColor p)
{
    float y = xyz.y * p.exposureBias;
    float v = y > 0.0 ? pow(y, p.gamma) : 0.0;
    vec3 rgb;
    if (v < 0.1)
        rgb = HsvToRgb(240.0, 1.0, 1.0) * max(0.0, 10.0 * v);
    else if (v < 1.0)
        rgb = HsvToRgb(260.0 - 200.000015 * v, 1.0, 1.0);
    else
        rgb = HsvToRgb(120.0 - 60.0 * min(v, 2.0), 1.0, 1.0);
    return RgbToXyz * rgb;
}

// The operator the head names, then linear RGB.
#define TONEMAP_TO_RGB(ctes, xyz) (XyzToRgb * tonemapXyz(xyz, ctes.tmType, ctes.reinhard, ctes.aces, \
                                                          ctes.filmicHable, ctes.falsecolor))

vec3 tonemapXyz(vec3 xyz, uint tmType, StructReinhard r, StructAces a, StructFilmicHable f, StructFalseColor c)
{
    if (tmType == kTonemapAces)
        return toneMappingAces(xyz, a);
    if (tmType == kTonemapFilmic)
        return tonemappingFilmicHable(xyz, f);
    if (tmType == kTonemapFalseColor)
        return toneMappingFalsecolor(xyz, c);
    return toneMappingReinhard(xyz, r);
}

// The production kernels' rescaling: a pixel keeps the colour of its
// accumulated XYZ and takes its brightness from the merged luminance.
const float kBlackLuminance = 1e-24;

float yFactor(vec3 pixelXyz, float multiplier)
{
    return pixelXyz.y > kBlackLuminance ? multiplier / pixelXyz.y : 0.0;
}
