#pragma once

// Solvers for the render queue and the render core: each records its start
// in a shared log and renders until told to end, stopped or aborted.

#include "tests/engine/solver_test_support.h"

#include <condition_variable>
#include <mutex>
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
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            released = true;
        }
        wake.notify_all();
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
        // Its own stop and abort events wake the render thread; listening
        // only while it runs keeps the solver's observer count the test's.
        subscribe(&requests);
        renderThread = std::thread([this] {
            {
                std::unique_lock<std::mutex> lock(wakeMutex);
                wake.wait(lock, [this] { return released || toldToEnd(); });
            }
            unsubscribe(&requests);
            failed = fails;
            notifyEnd();
        });
    }

    StartLog& log;
    Ends ends;
    bool fails;
    std::vector<std::string> parametersSeen;

private:
    bool toldToEnd() const
    {
        return (ends == Ends::OnStop && (stopRequested || abortRequested)) || (ends == Ends::OnAbort && abortRequested);
    }
    void requested()
    {
        // Taken so that the render thread, between its look at the flags and
        // its wait, cannot miss the wake-up.
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
        }
        wake.notify_all();
    }

    class Requests : public tq::quelt::QueltObserver {
    public:
        explicit Requests(FakeSolver& solver) : solver(solver) {}
        void onStart(String) override {}
        void onStatus(String, String) override {}
        void onError(String, String) override {}
        void onProgress(String, tq::quelt_sdk::Progress) override {}
        void onImage(String, tq::quelt_sdk::Image) override {}
        void onPause(String) override {}
        void onStop(String) override { solver.requested(); }
        void onAbort(String) override { solver.requested(); }
        void onEnd(String) override {}
        void doEvents() override {}

    private:
        FakeSolver& solver;
    };

    std::mutex wakeMutex;
    std::condition_variable wake;
    bool released = false; // guarded by wakeMutex
    Requests requests{*this};
};

} // namespace render_core_test
