// Stand-in for film grain. Not done yet: the grain generator. compute leaves
// `out` untouched (the image keeps no grain) and says so once per process in
// the log.

#include "engine/film/grain_filter.h"

#include "core/system/tq_logging.h"

#include <mutex>

namespace tq::quelt {

void GrainFilter::compute(Vector2d<float3, true>&, Vector2d<float3, true> const&, unsigned int, unsigned int,
                          GuiParameters const&)
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { logWarning("Film grain is not available yet; the image is left without grain."); });
}

} // namespace tq::quelt
