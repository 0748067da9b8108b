#pragma once

// The threading library orders everything before a parallel algorithm's call
// before each of its bodies, and each body before the call's return. It does
// so inside its own binary, which the thread checker (QUELT_SANITIZE_THREAD)
// does not instrument, so the checker sees neither edge: the caller's next
// use of the stack the bodies read (a later function's locals in the same
// place) is reported as a race with a worker. Those reports cannot be
// suppressed by name: the worker's stack is long gone from the checker's
// history, and the caller's stack is only our own code. So the caller states
// the two edges the library guarantees, and nothing more: bodies do not
// acquire one another's releases, so a race between two bodies of one call is
// still reported.
//
// Use:
//   CheckerHandOver handOver;                      // before the call
//   tbb::parallel_for(range, handOver.body(fn));   // start edge: here
//   handOver.joined();                             // after it returns
//
// Without the thread checker, body() returns its argument unchanged and the
// rest compiles to nothing.

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define QUELT_CHECKER_HANDOVER 1
#else
#define QUELT_CHECKER_HANDOVER 0
#endif

namespace tq::quelt {

class CheckerHandOver {
public:
#if QUELT_CHECKER_HANDOVER
    // The start edge is released when the body is wrapped, not when the
    // record is made: the function object is often built in the call's own
    // argument list, after the record, and every body reads it.
    template <class F>
    auto body(F const& fn) const noexcept
    {
        __tsan_release(const_cast<char*>(&m_started));
        return [this, &fn](auto&&... args) -> decltype(auto) {
            __tsan_acquire(const_cast<char*>(&m_started));
            Ended const ended{&m_ended};
            return fn(std::forward<decltype(args)>(args)...);
        };
    }

    void joined() const noexcept { __tsan_acquire(const_cast<char*>(&m_ended)); }

private:
    // Released when a body returns, or leaves by an exception the library
    // carries back to the caller.
    struct Ended {
        char const* token;
        ~Ended() { __tsan_release(const_cast<char*>(token)); }
    };
    // Two addresses the checker keys its clocks on; their values are unused.
    char m_started = 0;
    char m_ended = 0;
#else
    template <class F>
    F const& body(F const& fn) const noexcept
    {
        return fn;
    }
    void joined() const noexcept {}
#endif
};

// A library that calls a function of ours on its own workers inside one call
// of ours (Embree's scene commit calls a user geometry's bounds) hides the
// same two edges, but the callback is handed no record of the caller's: only
// the user data the caller gave the library. So the edges are keyed on that
// address (none for no user data, which no callback reads): the caller marks started() just before the call and joined() just
// after it, and the callback holds a Callback for its duration. The start and
// end edges use two distinct addresses, so callbacks of one call do not order
// one another.
class CheckerKeyedHandOver {
public:
#if QUELT_CHECKER_HANDOVER
    static void started(void const* key) noexcept
    {
        if (key != nullptr)
            __tsan_release(startToken(key));
    }
    static void joined(void const* key) noexcept
    {
        if (key != nullptr)
            __tsan_acquire(endToken(key));
    }

    class Callback {
    public:
        explicit Callback(void const* key) noexcept : m_key(key)
        {
            if (key != nullptr)
                __tsan_acquire(startToken(key));
        }
        ~Callback()
        {
            if (m_key != nullptr)
                __tsan_release(endToken(m_key));
        }
        Callback(Callback const&) = delete;
        Callback& operator=(Callback const&) = delete;

    private:
        void const* m_key;
    };

private:
    // The checker keys its clocks on addresses and never reads through them;
    // the user data is an object of more than one byte, so both tokens lie
    // inside it and no other key's.
    static void* startToken(void const* key) noexcept { return const_cast<void*>(key); }
    static void* endToken(void const* key) noexcept { return static_cast<char*>(const_cast<void*>(key)) + 1; }
#else
    static void started(void const*) noexcept {}
    static void joined(void const*) noexcept {}

    class Callback {
    public:
        explicit Callback(void const*) noexcept {}
    };
#endif
};

} // namespace tq::quelt
