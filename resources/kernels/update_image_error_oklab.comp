#version 450
// The per-pixel error between two renders of the same image as their
// distance in OKLab, a space where equal distances look about equally
// different.
#include "common.glsl"

#define ERROR_CONSTANTS_HEAD
#define ERROR_CONSTANTS_OFFSET 0
#include "error_common.glsl"

// Scales the OKLab distance to the error measure's range.
const float kErrorScale = 3.5;

// A cube root good to float precision: a first guess from the exponent bits,
// then two Halley steps. Zero is its own root (the steps would divide 0 by 0).
float fastCbrtApprox2(float x)
{
    if (x == 0.0)
        return 0.0;
    float y = sign(x) * uintBitsToFloat(floatBitsToUint(abs(x)) / 3u + 0x2A514067u);
    for (int step = 0; step < 2; ++step) {
        float y3 = y * y * y;
        y = y * (y3 + 2.0 * x) / (2.0 * y3 + x);
    }
    return y;
}

// Linear sRGB to OKLab; the matrices are the published ones, written by rows.
vec3 oklab(vec3 c)
{
    float l = 0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b;
    float m = 0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b;
    float s = 0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b;
    l = fastCbrtApprox2(l);
    m = fastCbrtApprox2(m);
    s = fastCbrtApprox2(s);
    return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}

float pixelError(vec3 a, vec3 b)
{
    return kErrorScale * length(oklab(a) - oklab(b));
}
