#version 450
// A kernel without push constants: every invocation writes its index, so a
// test sees how many ran.
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) buffer BufferOut { uint bufferOut[]; };

void main()
{
    uint id = gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x + gl_GlobalInvocationID.x;
    if (id < bufferOut.length())
        bufferOut[id] = id + 1u;
}
