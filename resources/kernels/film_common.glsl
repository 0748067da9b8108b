// Shared by the production image kernels: reading a pixel's XYZ and the
// merged luminance of its sub-pixels (bindings XYZ_BINDING and
// MERGED_BINDING, define them before including), and writing RGB triples.

layout(std430, set = 0, binding = XYZ_BINDING) readonly buffer BufXYZ1x1 { float bufXYZ1x1[]; };
layout(std430, set = 0, binding = MERGED_BINDING) readonly buffer BufMerged2x2 { float bufMerged2x2[]; };

vec3 readXyz(uint pixel)
{
    uint o = 3u * pixel;
    return vec3(bufXYZ1x1[o], bufXYZ1x1[o + 1u], bufXYZ1x1[o + 2u]);
}

// Sub-pixel (X, Y) of a film w pixels wide.
float readMerged(uint X, uint Y, uint w)
{
    return bufMerged2x2[Y * 2u * w + X];
}

// The mean of the four sub-pixels of pixel (x, y).
float meanMerged(uint x, uint y, uint w)
{
    return 0.25 * (readMerged(2u * x, 2u * y, w) + readMerged(2u * x + 1u, 2u * y, w) +
                   readMerged(2u * x, 2u * y + 1u, w) + readMerged(2u * x + 1u, 2u * y + 1u, w));
}
