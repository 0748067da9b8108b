// computeObb: checks the buffer, widens the points and picks the fit by the
// caller's limit.

#include "quelt_sdk/handles/obb.h"

#include "quelt_sdk/geometry/obb_fit.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

math::ObbT<double> computeObb(BufRef points, long long maxPointsForMinimumBox)
{
    if (points.count == 0) {
        logError("Empty buffer passed to computeObb.");
        return math::ObbT<double>::identity;
    }
    if (points.type != DataType::Vec3f && points.type != DataType::Pos3f) {
        logError("Incompatible buffer type (%s) passed to computeObb.", dataTypeName(points.type));
        return math::ObbT<double>::identity;
    }

    // A count without memory behind it would be read through a null pointer.
    if (char const* const fault = points.check()) {
        logError("%s", fault);
        return math::ObbT<double>::identity;
    }

    BufRefT<math::Pos3f> view = points.as<math::Pos3f>();
    if (points.stride != 0)
        view.stride = points.stride;
    std::vector<impl::Point> widened;
    widened.reserve(points.count);
    for (std::uint64_t i = 0; i < points.count; ++i) {
        math::Pos3f const& p = view[i];
        widened.emplace_back(p[0], p[1], p[2]);
    }

    // Counts are compared in 64 bits: more than 2^31 points must not pass
    // for a small set and take the expensive fit.
    bool const minimum =
        maxPointsForMinimumBox >= 0 && points.count <= static_cast<unsigned long long>(maxPointsForMinimumBox);
    impl::FittedBox const box = minimum ? impl::minimumBox(widened) : impl::containerBox(widened);

    math::ObbT<double> result = math::ObbT<double>::identity;
    for (int a = 0; a < 3; ++a) {
        for (int r = 0; r < 3; ++r)
            result.matrix.at(r, a) = box.axis[a][r];
        result.matrix.at(3, a) = 0.0;
        result.extents[a] = box.extent[a];
    }
    for (int r = 0; r < 3; ++r)
        result.matrix.at(r, 3) = box.centre[r];
    return result;
}

} // namespace tq::quelt_sdk
