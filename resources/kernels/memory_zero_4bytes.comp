#version 450
// Zeroes the first lengthBuffer words of a buffer.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uint lengthBuffer;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufferOut { uint bufferOut[]; };

void main()
{
    uint id = gl_GlobalInvocationID.x;
    if (id >= ctes.lengthBuffer)
        return;
    bufferOut[id] = 0u;
}
