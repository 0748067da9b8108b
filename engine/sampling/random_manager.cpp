#include "engine/sampling/random_manager.h"

namespace tq::quelt {

namespace {

// Fills the components in x, y, z, w order with successive draws: each
// component takes the value drawn for it, in the order drawn.
template <class Vec, class Draw>
Vec inOrder(Draw draw)
{
    Vec v;
    v.x = draw();
    v.y = draw();
    v.z = draw();
    if constexpr (requires { v.w; })
        v.w = draw();
    return v;
}

} // namespace

float3 RandomManager::uniformRandomFloat3()
{
    return inOrder<float3>([this] { return uniformRandomFloat(); });
}

float4 RandomManager::uniformRandomFloat4()
{
    return inOrder<float4>([this] { return uniformRandomFloat(); });
}

double3 RandomManager::uniformRandomDouble3()
{
    return inOrder<double3>([this] { return uniformRandomDouble(); });
}

double4 RandomManager::uniformRandomDouble4()
{
    return inOrder<double4>([this] { return uniformRandomDouble(); });
}

void RandomManager::skipFloat2(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        (void)uniformFloat2();
}

void RandomManager::skipFloat(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        (void)uniformFloat();
}

} // namespace tq::quelt
