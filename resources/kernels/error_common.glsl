// Shared by the image-error kernels: two rgb images of sizeImage pixels and
// the per-pixel error they update. Define ERROR_CONSTANTS_HEAD (the fields
// before sizeImage) and ERROR_CONSTANTS_OFFSET (sizeImage's offset) first.

layout(push_constant) uniform ConstantsBlock {
    ERROR_CONSTANTS_HEAD
    layout(offset = ERROR_CONSTANTS_OFFSET) uvec2 sizeImage;
    layout(offset = ERROR_CONSTANTS_OFFSET + 8) uint isErrorInitialized;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufError { float bufError[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufImageRgbA { float bufImageRgbA[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufImageRgbB { float bufImageRgbB[]; };

float pixelError(vec3 a, vec3 b);

void main()
{
    uint o = gl_GlobalInvocationID.x;
    if (o >= ctes.sizeImage.x * ctes.sizeImage.y)
        return;
    vec3 a = vec3(bufImageRgbA[3u * o], bufImageRgbA[3u * o + 1u], bufImageRgbA[3u * o + 2u]);
    vec3 b = vec3(bufImageRgbB[3u * o], bufImageRgbB[3u * o + 1u], bufImageRgbB[3u * o + 2u]);
    float e = pixelError(a, b);
    // Once initialised the error only grows: a pixel that looked noisy once
    // keeps being sampled.
    if (ctes.isErrorInitialized != 0u)
        e = max(e, bufError[o]);
    bufError[o] = e;
}
