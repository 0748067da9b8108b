// The wider builds' own copies of the material-sampling stage and of both
// direct-light stages. Compiled at -O3 (engine/CMakeLists.txt): the stages
// inlined into a copy take the copy's level.

#include "engine/rireri/cpu/rirericpu_stage_copies.h"

#include "engine/rireri/cpu/rirericpu.h"

namespace tq::quelt::rireri::cpu {

#if defined(QUELT_PATH_WIDE_COPIES)
template <bool (Solver::*Stage)(Thread&, bool)>
[[gnu::target("arch=x86-64-v3"), gnu::flatten, gnu::noinline]] bool runStageV3(Solver& solver, Thread& thread,
                                                                              bool flush)
{
    return (solver.*Stage)(thread, flush);
}

template <bool (Solver::*Stage)(Thread&, bool)>
[[gnu::target("arch=x86-64-v4"), gnu::flatten, gnu::noinline]] bool runStageV4(Solver& solver, Thread& thread,
                                                                              bool flush)
{
    return (solver.*Stage)(thread, flush);
}

template bool runStageV3<&Solver::sampleMaterialWarp>(Solver&, Thread&, bool);
template bool runStageV3<&Solver::prepareDirectLightWarp>(Solver&, Thread&, bool);
template bool runStageV3<&Solver::computeDirectLightWarp>(Solver&, Thread&, bool);
template bool runStageV4<&Solver::sampleMaterialWarp>(Solver&, Thread&, bool);
template bool runStageV4<&Solver::prepareDirectLightWarp>(Solver&, Thread&, bool);
template bool runStageV4<&Solver::computeDirectLightWarp>(Solver&, Thread&, bool);
#endif

} // namespace tq::quelt::rireri::cpu
