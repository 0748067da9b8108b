#pragma once

// Solvers for the render queue and the render core: each records its start
// in a shared log and renders until told to end, stopped or aborted; and a
// wait with a deadline for the queue's worker.

#include "tests/engine/solver_test_support.h"

#include <chrono>
#include <functional>
#include <thread>

namespace render_core_test {

using namespace solver_test;

class StartLog {
public:
    void add(std::string line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class FakeSolver : public SolverOld {
public:
    enum class Ends { AtOnce, OnStop, OnAbort };

    FakeSolver(Node pass, StartLog& log, Ends ends = Ends::OnStop, bool fails = false)
        : SolverOld(std::move(pass)), log(log), ends(ends), fails(fails)
    {
    }
    ~FakeSolver() override
    {
        release = true;
        if (renderThread.joinable())
            renderThread.join();
    }

    bool onSupportsResume() const override { return false; }
    bool onParameter(SolverParameter const& p) override
    {
        parametersSeen.push_back(str(p.name) + "=" + str(p.value));
        return true;
    }
    void onCreateThreads(unsigned int) override {}
    void onStartThread(tq::quelt::ThreadOld&) override {}
    void onStart() override
    {
        log.add("start " + str(pass.name()));
        notifyStart();
        if (renderThread.joinable())
            renderThread.join();
        if (ends == Ends::AtOnce) {
            failed = fails;
            notifyEnd();
            return;
        }
        renderThread = std::thread([this] {
            while (!release && !(ends == Ends::OnStop && (stopRequested || abortRequested)) &&
                   !(ends == Ends::OnAbort && abortRequested))
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            failed = fails;
            notifyEnd();
        });
    }

    StartLog& log;
    Ends ends;
    bool fails;
    std::atomic<bool> release{false};
    std::vector<std::string> parametersSeen;
};

// Polls until the condition holds or five seconds have passed.
inline bool eventually(std::function<bool()> const& condition)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

} // namespace render_core_test
