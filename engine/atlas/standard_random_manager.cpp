/*
 * Draws each value from the one generator in rng, so every call moves the sequence on and results
 * depend on the order of calls. Single floating-point values take one 32-bit output, pairs take
 * two.
 */
#include "engine/atlas/standard_random_manager.h"

#include "engine/atlas/rng_bounded.h"

namespace tq::quelt {

std::uint32_t StandardRandomManager::uniformUint()
{
    return rng.next();
}

std::uint32_t StandardRandomManager::uniformUint(unsigned int n)
{
    return drawBelow(rng, n);
}

double StandardRandomManager::uniformDouble()
{
    return toUnitDouble(rng.next());
}

double2 StandardRandomManager::uniformDouble2()
{
    // The earlier output becomes x and the next one y; swapping them would change every pair drawn
    // from the same state.
    double const x = toUnitDouble(rng.next());
    return double2{x, toUnitDouble(rng.next())};
}

float StandardRandomManager::uniformFloat()
{
    return toUnitFloat(rng.next());
}

float2 StandardRandomManager::uniformFloat2()
{
    float const x = toUnitFloat(rng.next());
    return float2{x, toUnitFloat(rng.next())};
}

float StandardRandomManager::uniformRandomFloat()
{
    return toUnitFloat(rng.next());
}

float2 StandardRandomManager::uniformRandomFloat2()
{
    return uniformFloat2();
}

double StandardRandomManager::uniformRandomDouble()
{
    return toUnitDouble(rng.next());
}

double2 StandardRandomManager::uniformRandomDouble2()
{
    return uniformDouble2();
}

} // namespace tq::quelt
