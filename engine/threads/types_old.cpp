/*
 * Keeps the job records of image workers: a rectangle of pixels with a number of passes that its
 * owner steps through and can cut in two for an idle worker. The owner calls setJob and then
 * nextPixel, while the pool's search reads the same words from other threads through view, so they
 * go through relaxed atomics. In a new or split job the pass count is stored after the rectangle.
 * A second scheme cuts a region into bands of rows: create lays them out, shareJob answers a
 * request for rows, finish reports a band done, and wait blocks until the last report and then
 * joins. The floating-point calls act on the calling thread alone.
 */
#include "engine/threads/types_old.h"

#include "core/system/tq_process.h"
#include "engine/threads/atomic.h"
#include "engine/util/logdev.h"

#include <algorithm>
#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tq::quelt {

namespace {

// The job words other workers read while the owner changes them: relaxed
// atomics, since what they read only guides whom to ask; the hand-over of a
// job part is ordered by the share slots.
using Word = std::atomic_ref<std::uint32_t>;

inline void put(std::uint32_t& word, std::uint32_t value) noexcept
{
    Word(word).store(value, std::memory_order_relaxed);
}

// The two halves are separate stores, so a reader on another thread can see the new x with the old
// y.
inline void put(uint2& field, uint2 value) noexcept
{
    put(field.x, value.x);
    put(field.y, value.y);
}

// atomic_ref takes no const object; the words read here are never const.
inline std::uint32_t peek(std::uint32_t const& word) noexcept
{
    return Word(const_cast<std::uint32_t&>(word)).load(std::memory_order_relaxed);
}

inline uint2 peek(uint2 const& field) noexcept
{
    return uint2{peek(field.x), peek(field.y)};
}

} // namespace

// ---- ThreadOld -----------------------------------------------------------------------

ThreadOld::~ThreadOld()
{
    joinInternal();
}

// MXCSR belongs to the calling thread, so a worker has to make this call itself. Bits other than
// the two denormal modes keep their values; on other processors the call does nothing.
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

// Bit k of fpuFlags selects kNames[k], so the order of the table is tied to the bit values of the
// kFpu constants.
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

// Overflow and division by zero add one each to the count, so both together add 2; an invalid
// operation is only noted in fpuFlags. As the status is sticky, an overflow left uncleared is
// counted again by the next call.
bool ThreadOld::checkFpuState()
{
    std::uint32_t const before = peek(fpuErrors);
    std::uint32_t counted = before;
    if (std::fetestexcept(FE_OVERFLOW)) {
        fpuFlags |= kFpuOverflow;
        ++counted;
    }
    if (std::fetestexcept(FE_DIVBYZERO)) {
        fpuFlags |= kFpuDivByZero;
        ++counted;
    }
    if (std::fetestexcept(FE_INVALID))
        fpuFlags |= kFpuInvalid;
    // The status stays until the next clear, so that a failing thread can
    // name what it raised; the count lives as long as the thread record.
    if (counted == before)
        return true;
    put(fpuErrors, counted);
    logDevWarning("FP errors increased to %d on thread %d", static_cast<int>(counted), static_cast<int>(index));
    return counted <= kMaxFpuErrors;
}

// ---- ThreadImageOld ------------------------------------------------------------------

ThreadImageOld::~ThreadImageOld()
{
    // Joins here because the worker's thread may still use this class's fields, which are gone by
    // the time the base destructor runs.
    joinInternal();
}

bool ThreadImageOld::splitJobWithThread(ThreadImageOld& other)
{
    std::uint32_t const count = passes.load(std::memory_order_relaxed);
    if (count != 1) {
        // With several passes left, whole passes are given and the rectangle stays as it is. With
        // 5 left and firstPass 10, this worker keeps 3 (10 to 12) and the other gets 2, starting
        // at 13.
        std::uint32_t const kept = count - count / 2;
        other.firstPass = firstPass + kept;
        put(other.start, start);
        put(other.end, end);
        put(other.size, size);
        put(other.current, start);
        other.passes.store(count / 2, std::memory_order_release);
        passes.store(kept, std::memory_order_release);
        return true;
    }
    std::uint32_t const width = size.x;
    // The pool's search() skips the jobs refused here and at the single-row case below; a change
    // to one needs the same change in the other.
    if (width < 4)
        return false;
    std::uint32_t const rows = end.y - current.y;
    uint2 givenSize{0, 0};
    if (rows > width) {
        // Counted from the current row, not from start: at row 10 of an area ending at 30, mid is
        // 20 and the other worker takes rows 20 to 29.
        std::uint32_t const mid = current.y + rows / 2;
        givenSize = uint2{end.x - start.x, end.y - mid};
        put(other.start, uint2{start.x, mid});
        put(other.current, uint2{start.x, mid});
        put(other.end, end);
        put(end.y, mid);
        put(size.y, size.y - givenSize.y);
    } else {
        std::uint32_t const mid = (start.x + end.x) / 2;
        if (current.x < mid) {
            // The current row is still undone from mid on, so the other worker begins in this row,
            // not the next.
            givenSize = uint2{end.x - mid, end.y - start.y};
            put(other.start, uint2{mid, start.y});
            put(other.end, end);
            put(other.current, uint2{mid, current.y});
            put(end.x, mid);
        } else {
            if (rows < 2)
                return false;
            // The left half of the current row is already done, so the other worker gets it from
            // the next row on. With columns 0 to 7 and current (5, 2), it starts at (0, 3), while
            // this worker goes on at 5 and later wraps to column 4.
            givenSize = uint2{mid - start.x, end.y - start.y};
            put(other.start, start);
            put(other.end, uint2{mid, end.y});
            put(other.current, uint2{start.x, current.y + 1});
            put(start.x, mid);
        }
        // Keeps size equal to end minus start, which the search uses to estimate the remaining
        // work.
        put(size.x, size.x - givenSize.x);
    }
    put(other.size, givenSize);
    other.firstPass = firstPass;
    other.passes.store(1, std::memory_order_release);
    return true;
}

void ThreadImageOld::setJob(uint2 first, uint2 last, std::uint32_t pass, std::uint32_t count)
{
    uint2 const extent{last.x - first.x, last.y - first.y};
    firstPass = pass;
    put(start, first);
    put(end, last);
    put(size, extent);
    put(current, first);
    // splitJobWithThread leaves these two alone, so they still describe the whole rectangle after
    // start and size have shrunk.
    savedStart = first;
    savedSize = extent;
    passes.store(count, std::memory_order_release);
}

// Goes along the row, then down, then back to start for the next pass; false means the last pass
// is done. Needs at least one pass left, since the unsigned count would wrap below 0.
bool ThreadImageOld::nextPixel()
{
    if (current.x + 1 < end.x) {
        put(current.x, current.x + 1);
        return true;
    }
    put(current.x, start.x);
    if (current.y + 1 < end.y) {
        put(current.y, current.y + 1);
        return true;
    }
    put(current.y, start.y);
    ++firstPass;
    std::uint32_t const left = passes.load(std::memory_order_relaxed) - 1;
    passes.store(left, std::memory_order_release);
    return left != 0;
}

ThreadImageOld::View ThreadImageOld::view() const
{
    // Braces evaluate left to right, so the pass count is loaded first, with acquire. The words
    // are read one by one and may mix two moments of a running job.
    return View{passes.load(std::memory_order_acquire), peek(current), peek(start), peek(end), peek(size)};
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
    bool const valid = system != nullptr && asking < system->bands.size && &system->bands[asking] != this;
    if (valid && current.y + 1 < end.y) {
        ThreadImageRegionOld& taker = system->bands[asking];
        // The current row stays with this band: at row 4 with end 10, mid is 7, so it keeps rows 4
        // to 6 and gives 7 to 9.
        std::uint32_t const mid = (end.y + current.y) / 2;
        taker.start = uint2{start.x, mid};
        taker.current = taker.start;
        taker.end = end;
        Atomic::Set(taker.shareSlot, asking);
        end.y = mid;
        split = true;
    }
    // The request is cleared even when nothing was given, and only after end.y has been lowered.
    Atomic::Set(shareSlot, kNoRequest);
    return split;
}

// ---- ThreadImageRegionSystemT --------------------------------------------------------

template <class T>
bool ThreadImageRegionSystemT<T>::create(unsigned int processors, uint2 firstIn, uint2 endIn)
{
    // Threads of an earlier run must end before free() takes away the bands they work on.
    join();
    bands.free();
    finished = 0;
    if (endIn.y <= firstIn.y || endIn.x < firstIn.x)
        return false;
    if (processors == 0)
        processors = static_cast<unsigned int>(std::max(os::numLogicalProcessors(0), 1));
    first = firstIn;
    end = endIn;
    std::uint32_t const rows = end.y - first.y;
    // No more bands than rows, so each band has at least one row.
    std::uint32_t const n = std::min<std::uint32_t>(processors, rows);
    if (!bands.create(n))
        return false;
    std::uint32_t y = first.y;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The remainder goes to the first bands: 10 rows over 4 bands give heights 3, 3, 2 and 2.
        std::uint32_t const height = rows / n + (i < rows % n ? 1 : 0);
        T& band = bands[i];
        band.system = this;
        band.index = i;
        band.start = uint2{first.x, y};
        band.current = band.start;
        band.end = uint2{end.x, y + height};
        band.shareSlot = T::kNoRequest;
        y += height;
    }
    Atomic::Set(running, n);
    return true;
}

template <class T>
void ThreadImageRegionSystemT<T>::join()
{
    for (T& band : bands)
        if (band.thread.joinable())
            band.thread.join();
}

template <class T>
void ThreadImageRegionSystemT<T>::finish(T& band)
{
    Atomic::Set(band.shareSlot, band.index);
    // Adding 2^32 - 1 wraps around and so takes one off the count.
    if (Atomic::Add(running, std::uint32_t(-1)) == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        condition.notify_one();
    }
}

template <class T>
void ThreadImageRegionSystemT<T>::wait()
{
    // Without bands no finish() would ever come and the wait would block forever. Because finished
    // is a count kept under the mutex, a run that ended before this call is not missed; taking it
    // off again means one wait per create.
    if (bands.size != 0) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return finished > 0; });
        --finished;
    }
    join();
}

// The member templates are defined in this source, so another band type needs its own
// instantiation here.
template class ThreadImageRegionSystemT<ThreadImageRegionOld>;

} // namespace tq::quelt
