#include "processors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace quelt_render {

unsigned usableProcessors()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
        int const count = CPU_COUNT(&mask);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // A mask wider than cpu_set_t holds (over 1024 processors) or none at all.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

long long threadsFor(long long requested, unsigned usable)
{
    long long const processors = std::max<long long>(usable, 1);
    if (requested > 0)
        return requested;
    return std::max(processors + requested, 1LL);
}

} // namespace quelt_render
