// Stand-in for the path threads' road into the GPU film: the samples of a
// render still go to the processor film, whose images, adaptive sampling and
// extra passes read them there. The GPU film and its programs are made (a
// failure still marks the GPU unavailable) but receive no sample, so the
// image comes from the processor film. Said once per render.

#include "engine/rireri/cpu/rirericpu.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt::rireri::cpu {

bool Solver::gpuFilmFed()
{
    static LogOnce once;
    once.warning("The GPU film is made but the path tracer's samples do not reach it yet: the image comes from "
                 "the processor film.");
    return false;
}

} // namespace tq::quelt::rireri::cpu
