#include "engine/threads/types_old.h"

#include "core/system/tq_process.h"
#include "engine/threads/atomic.h"
#include "engine/util/logdev.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tq::quelt {

// ---- ThreadOld -----------------------------------------------------------------------

ThreadOld::~ThreadOld()
{
    joinInternal();
}

void ThreadOld::SetMxcsrState(bool on)
{
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned int kFlushToZero = 1u << 15;
    constexpr unsigned int kDenormalsAreZero = 1u << 6;
    unsigned int const bits = kFlushToZero | kDenormalsAreZero;
    unsigned int const csr = _mm_getcsr();
    _mm_setcsr(on ? (csr | bits) : (csr & ~bits));
#else
    (void)on;
#endif
}

void ThreadOld::SetExecutionState()
{
    (void)os::useHighPriority();
}

void ThreadOld::joinInternal()
{
    if (thread.joinable())
        thread.join();
}

String ThreadOld::fpuStatus() const
{
    static char const* const kNames[] = {"[FE_INEXACT]", "[FE_UNDERFLOW]", "[FE_OVERFLOW]", "[FE_DIVBYZERO]",
                                         "[FE_INVALID]"};
    String names;
    for (unsigned int bit = 0; bit < 5; ++bit) {
        if (fpuFlags & (1u << bit))
            names += String(kNames[bit]);
    }
    if (names.isEmpty())
        return String();
    return String::format("thread %llu reports floating point error(s): %s", static_cast<unsigned long long>(index),
                          names.buf());
}

void ThreadOld::clearFpuState()
{
    std::feclearexcept(FE_ALL_EXCEPT);
    fpuFlags = 0;
}

bool ThreadOld::checkFpuState()
{
    if (std::fetestexcept(FE_OVERFLOW)) {
        fpuFlags |= kFpuOverflow;
        ++fpuErrors;
    }
    if (std::fetestexcept(FE_DIVBYZERO)) {
        fpuFlags |= kFpuDivByZero;
        ++fpuErrors;
    }
    if (std::fetestexcept(FE_INVALID))
        fpuFlags |= kFpuInvalid;
    // Status and count start afresh with every check: the message tells how
    // many errors this check found, and the thread always carries on.
    std::uint32_t const counted = fpuErrors;
    fpuFlags = 0;
    fpuErrors = 0;
    if (counted != 0)
        logDevWarning("FP errors increased to %d on thread %d", static_cast<int>(counted), static_cast<int>(index));
    return true;
}

// ---- ThreadImageOld ------------------------------------------------------------------

bool ThreadImageOld::splitJobWithThread(ThreadImageOld& other)
{
    if (passes != 1) {
        std::uint32_t const kept = passes - passes / 2;
        other.firstPass = firstPass + kept;
        other.passes = passes / 2;
        other.start = start;
        other.end = end;
        other.size = size;
        other.current = start;
        passes = kept;
        return true;
    }
    std::uint32_t const width = size.x;
    if (width < 4)
        return false;
    std::uint32_t const rows = end.y - current.y;
    if (rows > width) {
        std::uint32_t const mid = current.y + rows / 2;
        other.start = uint2{start.x, mid};
        other.current = other.start;
        other.end = end;
        other.size = uint2{end.x - start.x, end.y - mid};
        end.y = mid;
        size.y -= other.size.y;
    } else {
        std::uint32_t const mid = (start.x + end.x) / 2;
        if (current.x < mid) {
            other.start = uint2{mid, start.y};
            other.end = end;
            other.current = uint2{mid, current.y};
            other.size = uint2{end.x - mid, end.y - start.y};
            end.x = mid;
        } else {
            if (rows < 2)
                return false;
            other.start = start;
            other.end = uint2{mid, end.y};
            other.current = uint2{start.x, current.y + 1};
            other.size = uint2{mid - start.x, end.y - start.y};
            start.x = mid;
        }
        size.x -= other.size.x;
    }
    other.firstPass = firstPass;
    other.passes = 1;
    return true;
}

// ---- ThreadImageRegionOld ------------------------------------------------------------

ThreadImageRegionOld::~ThreadImageRegionOld()
{
    if (thread.joinable())
        thread.join();
}

bool ThreadImageRegionOld::shareJob()
{
    std::uint32_t const asking = Atomic::Get(shareSlot);
    if (asking == kNoRequest)
        return false;
    bool split = false;
    // A request naming no other band of the table is dropped rather than
    // followed outside it.
    bool const valid = bands != nullptr && asking < bands->size && &(*bands)[asking] != this;
    if (valid && current.y + 1 < end.y) {
        ThreadImageRegionOld& taker = (*bands)[asking];
        std::uint32_t const mid = (end.y + current.y) / 2;
        taker.start = uint2{start.x, mid};
        taker.current = taker.start;
        taker.end = end;
        Atomic::Set(taker.shareSlot, asking);
        end.y = mid;
        split = true;
    }
    Atomic::Set(shareSlot, kNoRequest);
    return split;
}

} // namespace tq::quelt
