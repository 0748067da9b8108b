// Shared by the sub-pixel kernels: the 4 x 4 weights over the sub-pixels
// around a pixel (binding WEIGHTS_BINDING, define it before including) and
// the neighbour rule of the 6 x 6 gather.

layout(std140, set = 0, binding = WEIGHTS_BINDING) uniform UBO { vec4 pWeights4x4[4]; };

// The neighbour d - 1 (d = 0, 1, 2) of c on an axis whose pixels run from lo
// to hi (exclusive): outside, the pixel's own coordinate stands in, not the
// nearest edge.
uint neighbour(uint c, uint d, uint lo, uint hi)
{
    int n = int(c) - 1 + int(d);
    return (n < int(lo) || n >= int(hi)) ? c : uint(n);
}

// The filtered pixel from the central 4 x 4 of a 6 x 6 gather.
vec3 filterCentre(vec3 grid[6][6])
{
    vec3 sum = vec3(0.0);
    for (uint r = 0u; r < 4u; ++r)
        for (uint c = 0u; c < 4u; ++c)
            sum += grid[1u + r][1u + c] * pWeights4x4[r][c];
    return sum;
}
