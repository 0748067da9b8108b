#include "engine/camera/camera_response.h"

#include "core/containers/tq_vector.h"
#include "core/system/tq_logging.h"
#include "engine/camera/camera_response_names.h"
#include "engine/camera/tonemapping_colour.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

// Generated from the curve knots at build time (tools/camera_response).
namespace tq::res {
::tq::ds::Vector<unsigned char> const& cameraResponseTablesBytes();
} // namespace tq::res

namespace tq::quelt::impl {

float const* cameraResponseTables() noexcept
{
    auto const& bytes = res::cameraResponseTablesBytes();
    std::size_t const want = cameraResponseTableCount * cameraResponseSamples * sizeof(float);
    if (bytes.size() != want || reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(float) != 0)
        return nullptr;
    return reinterpret_cast<float const*>(bytes.data());
}

float cameraResponseLookup(float const* axis, float const* curve, float v) noexcept
{
    constexpr std::size_t n = cameraResponseSamples;
    std::size_t index;
    float weight;
    if (!(v > axis[0])) { // at or below the first sample, or NaN
        index = 0;
        weight = 0.0f;
    } else if (v >= axis[n - 1]) {
        index = n - 2;
        weight = 1.0f;
    } else {
        // The sample at or below v, as a bisection over the axis would find
        // it (the largest lo with axis[lo] <= v). The axis is i/1023, so the
        // guess from v is off by at most one step; checking the neighbours
        // keeps the answer exact while the three channels of a pixel cost a
        // few compares instead of thirty unpredictable branches.
        std::size_t lo = std::min(std::size_t(v * float(n - 1)), n - 2);
        while (lo > 0 && axis[lo] > v)
            --lo;
        while (lo + 2 < n && axis[lo + 1] <= v)
            ++lo;
        index = lo;
        weight = (v - axis[lo]) / (axis[lo + 1] - axis[lo]);
    }
    return curve[index] + (curve[index + 1] - curve[index]) * weight;
}

} // namespace tq::quelt::impl

CameraResponseFunctions::CameraResponseFunctions()
{
    initialize("KODACHROME_64CD", 100.0f, 1.0f);
}

bool CameraResponseFunctions::initialize(tq::String const& model, float exposure_, float burn_)
{
    using namespace tq::quelt::impl;
    exposure = exposure_;
    burn = burn_;
    std::string_view const name(model.buf(), model.len());
    float const* tables = cameraResponseTables();
    if (!tables) {
        tq::logError("Camera response tables are not available.");
        return false;
    }
    irradiance = tables;
    for (std::size_t c = 0; c < cameraResponseCurves.size(); ++c) {
        if (cameraResponseCurves[c].name != name)
            continue;
        float const* first = tables + (1 + 3 * c) * cameraResponseSamples;
        redCurve = first;
        greenCurve = first + cameraResponseSamples;
        blueCurve = first + 2 * cameraResponseSamples;
        return true;
    }
    tq::logError("Camera response model '%.*s' not found.", int(name.size()), name.data());
    return false;
}

tq::quelt::float3 CameraResponseFunctions::onCompute(tq::quelt::float3 xyz) const
{
    using namespace tq::quelt;
    // Only without any table at all (damaged embedded data) is there no curve;
    // the colour then passes through unchanged.
    if (!redCurve)
        return xyz;
    float3 c = impl::tonemapXyzToRgb({exposure * xyz.x, exposure * xyz.y, exposure * xyz.z});
    c = {std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f)};
    // Brighter than white: the hue is kept, the largest channel looked up at
    // white, and the burn decides how much of the overflow comes back.
    float const m = std::max({c.x, c.y, c.z});
    if (m > 1.0f)
        c = {c.x / m, c.y / m, c.z / m};
    float3 b = {impl::cameraResponseLookup(irradiance, redCurve, c.x),
                impl::cameraResponseLookup(irradiance, greenCurve, c.y),
                impl::cameraResponseLookup(irradiance, blueCurve, c.z)};
    if (m > 1.0f) {
        float const k = (m - 1.0f) * burn + 1.0f;
        b = {b.x * k, b.y * k, b.z * k};
    }
    return impl::tonemapRgbToXyz(b);
}
