// Stand-in for film grain and sensor noise. Not done yet: both generators.
// compute leaves `out` untouched (the image keeps no grain and no noise) and
// says so once per process in the log.

#include "engine/film/grain_filter.h"
#include "engine/film/image_noise.h"

#include "core/system/tq_logging.h"

#include <mutex>

namespace tq::quelt {

void GrainFilter::compute(Vector2d<float3, true>&, Vector2d<float3, true> const&, unsigned int, unsigned int,
                          GuiParameters const&)
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { logWarning("Film grain is not available yet; the image is left without grain."); });
}

void ImageNoise::compute(Vector2d<float3, true>&, Vector2d<float3, true> const&, unsigned int,
                         GuiParameters const& p)
{
    parameters = p;
    if (p.type != 1 && p.type != 2)
        return;
    static std::once_flag s_once;
    std::call_once(s_once,
                   [] { logWarning("Sensor noise is not available yet; the image is left without noise."); });
}

} // namespace tq::quelt
