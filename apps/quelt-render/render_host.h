#pragma once

// Follows a render: draws the progress of the beauty pass, reports errors
// and waits for the end, stopping the render on Ctrl-C.

#include "console.h"
#include "progress_line.h"

#include <quelt/handles/engine.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quelt_render {

// Set by the SIGINT handler, which can do no more.
extern std::atomic<bool> g_interrupted;
void catchInterrupt();

class RenderHost : public tq::quelt_sdk::EngineObserver {
public:
    RenderHost(Console& console, tq::String beautyPass, StopRule rule);

    void onError(tq::String pass, tq::String message) override;
    void onProgress(tq::String pass, tq::quelt_sdk::Progress progress) override;
    void onEnd(tq::String pass) override;

    // Waits for the end; a Ctrl-C stops the render, which then ends too.
    void waitForEnd(tq::quelt_sdk::Engine& engine);

    bool failed() const { return m_failed; }

private:
    Console& m_console;
    ProgressLine m_line;
    tq::String m_beauty;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_ended = false;
    std::atomic<bool> m_failed{false};
};

} // namespace quelt_render
