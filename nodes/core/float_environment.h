#pragma once

// The calling thread's floating-point environment held for a stretch of
// work in the image libraries: saved with its exception flags cleared and
// non-stop mode entered, and given back however the stretch ends, so that no
// exception the libraries raise traps or leaves its flag for the caller.

#include <cfenv>

namespace tq::nodes {

class HeldFloatEnvironment {
public:
    HeldFloatEnvironment() noexcept { std::feholdexcept(&m_saved); }
    ~HeldFloatEnvironment() { std::fesetenv(&m_saved); }
    HeldFloatEnvironment(HeldFloatEnvironment const&) = delete;
    HeldFloatEnvironment& operator=(HeldFloatEnvironment const&) = delete;

private:
    std::fenv_t m_saved;
};

} // namespace tq::nodes
