#version 450
// The per-pixel error between two renders of the same image as their
// distance in CAM16-UCS under the film's viewing conditions.
#include "common.glsl"

// The viewing-condition constants the error needs, in the host's order.
struct SetupCam16 {
    float F;
    float FLquarticRoot;
    float c;
    float Nc;
    float dL;
    float dM;
    float dS;
    float FL;
    float n;
    float z;
    float Nbb;
    float Ncb;
    float Aw;
    float pad14;
    float pad15;
    float pad16;
};

#define ERROR_CONSTANTS_HEAD layout(offset = 0) SetupCam16 setupCam16;
#define ERROR_CONSTANTS_OFFSET 64
#include "error_common.glsl"

const float kSmallestNormal = 1.1754944e-38;

// Linear sRGB (D65) to CIE XYZ, by rows.
vec3 rgbToXyz(vec3 c)
{
    return vec3(0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b,
                0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b,
                0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b);
}

// The cone compression of the model, mirrored for negative responses.
float adaptedResponse(float v, float fl)
{
    float p = pow(fl * abs(v) * 0.01, 0.42);
    return sign(v) * 400.0 * (1.0 - 27.13 / (p + 27.13)) + 0.1;
}

// CIE XYZ (white at Y = 1) to CAM16-UCS (J', a', b').
vec3 computeUCS(vec3 xyz)
{
    SetupCam16 s = ctes.setupCam16;
    vec3 v = 100.0 * xyz;
    // The CAM16 matrix from XYZ to cone responses, by rows.
    vec3 lms = vec3(0.401288 * v.x + 0.650173 * v.y - 0.051461 * v.z,
                    -0.250268 * v.x + 1.204414 * v.y + 0.045854 * v.z,
                    -0.002079 * v.x + 0.048952 * v.y + 0.953127 * v.z);
    lms *= vec3(s.dL, s.dM, s.dS);
    float la = adaptedResponse(lms.x, s.FL);
    float ma = adaptedResponse(lms.y, s.FL);
    float sa = adaptedResponse(lms.z, s.FL);
    float a = la + (sa - 12.0 * ma) / 11.0;
    float b = (la + ma - 2.0 * sa) / 9.0;
    float h = atan(b, a);
    float eccentricity = 0.25 * (cos(h + 2.0) + 3.8);
    // The offsets of the three compressed responses (0.1 each) cancel, so
    // black has no achromatic response.
    float achromatic = s.Nbb * (2.0 * la + ma + 0.05 * sa - 0.305);
    float j = 100.0 * pow(max(achromatic / s.Aw, 0.0), s.c * s.z);
    float ab2 = a * a + b * b;
    float chromaticity = ab2 < kSmallestNormal ? 0.0 : sqrt(ab2);
    float t = (50000.0 / 13.0 * s.Nc * s.Ncb * eccentricity * chromaticity) / (la + ma + 1.05 * sa);
    float chroma = pow(t, 0.9) * pow(1.64 - pow(0.29, s.n), 0.73) * sqrt(j / 100.0);
    float colourfulness = chroma * s.FLquarticRoot;
    float jPrime = 1.7 * j / (1.0 + 0.007 * j);
    float mPrime = log(1.0 + 0.0228 * colourfulness) / 0.0228;
    return vec3(jPrime, mPrime * cos(h), mPrime * sin(h));
}

// Scales the UCS distance, raised to the power that makes it follow
// perceived differences, to the error measure's range.
const float kErrorScale = 0.05 * 1.41;
const float kErrorExponent = 0.315;

float pixelError(vec3 a, vec3 b)
{
    vec3 d = computeUCS(rgbToXyz(a)) - computeUCS(rgbToXyz(b));
    return kErrorScale * pow(dot(d, d), kErrorExponent);
}
