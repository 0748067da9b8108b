// The film's per-sample sums that the path threads add to directly.

#include "engine/film/qsi.h"

namespace tq::quelt::qsi {

namespace {

// Each component is summed in float and stored back rounded to the nearest
// half, ties to even: sums at the top of the half range stay or overflow to
// infinity as halves do.
void addHalf3(Vector2d<half3, true>& image, half3 value, ushort2 position) noexcept
{
    half3& stored = image(position.x, position.y);
    stored.x = half(float(stored.x) + float(value.x));
    stored.y = half(float(stored.y) + float(value.y));
    stored.z = half(float(stored.z) + float(value.z));
}

} // namespace

void Qsi::addAlbedo(half3 value, ushort2 position) noexcept { addHalf3(albedoSums, value, position); }

void Qsi::addNormal(half3 value, ushort2 position) noexcept { addHalf3(normalSums, value, position); }

} // namespace tq::quelt::qsi
