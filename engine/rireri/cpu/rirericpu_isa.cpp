/*
 * Picks once which compiled copy of the stage loop the path threads run. The processor is probed
 * for its widest supported level, and the request from the environment is matched by name and can
 * only lower that level. The outcome is kept for every later call.
 */
#include "engine/rireri/cpu/rirericpu_isa.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"

#include <algorithm>
#include <cstring>

namespace tq::quelt::rireri::cpu {

namespace {

// Only names found through this list can be requested, so a new build needs an entry here and a
// case in PathIsaName.
constexpr PathIsa kBuilds[] = {PathIsa::baseline, PathIsa::x86_64_v3, PathIsa::x86_64_v4};

} // namespace

char const* PathIsaName(PathIsa isa) noexcept
{
    switch (isa) {
    case PathIsa::x86_64_v3:
        return "x86-64-v3";
    case PathIsa::x86_64_v4:
        return "x86-64-v4";
    case PathIsa::baseline:
        break;
    }
    return "baseline";
}

PathIsaChoice ChoosePathIsa(char const* request, PathIsa best) noexcept
{
    if (request == nullptr || *request == '\0')
        return {best, true};
    // Taking the minimum relies on the enumerators rising in width: x86-64-v4 requested where
    // x86-64-v3 is best gives x86-64-v3, still understood.
    for (PathIsa const isa : kBuilds)
        if (std::strcmp(request, PathIsaName(isa)) == 0)
            return {std::min(isa, best), true};
    return {best, false};
}

PathIsa BestPathIsa() noexcept
{
#if defined(QUELT_PATH_WIDE_COPIES)
    // The levels include the operating system's support for the wider
    // registers, not only the processor's.
    __builtin_cpu_init();
    // Widest first: a v4 processor also passes the v3 test.
    if (__builtin_cpu_supports("x86-64-v4"))
        return PathIsa::x86_64_v4;
    if (__builtin_cpu_supports("x86-64-v3"))
        return PathIsa::x86_64_v3;
#endif
    return PathIsa::baseline;
}

PathIsa SelectedPathIsa()
{
    static PathIsa const selected = [] {
        String const request = os::getEnv(String("QUELT_PATH_ISA"));
        PathIsaChoice const choice = ChoosePathIsa(request.buf(), BestPathIsa());
        if (!choice.understood)
            logWarning("QUELT_PATH_ISA=%s names no build of the path stages (baseline, x86-64-v3, x86-64-v4); "
                       "using %s",
                       request.buf(), PathIsaName(choice.isa));
        return choice.isa;
    }();
    return selected;
}

} // namespace tq::quelt::rireri::cpu
