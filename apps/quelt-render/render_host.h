#pragma once

// Follows a render: draws the progress of the beauty pass, reports errors
// and waits for the end, stopping the render on SIGINT or SIGTERM.

#include "console.h"
#include "progress_line.h"

#include <quelt/handles/engine.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quelt_render {

// The signal that asked the render to stop (SIGINT from Ctrl-C, SIGTERM
// from a batch system, a container or timeout); 0 while none has. Set by
// the handler, which can do no more.
extern std::atomic<int> g_stopSignal;
// Caught from the start, so that a stop during the scene's load still ends
// the host with its line and status. A write past the file-size limit
// (SIGXFSZ) fails as any other write failure does, rather than ending the
// process.
void catchStopSignals();
// "SIGINT", "SIGTERM".
char const* signalName(int signal);

class RenderHost : public tq::quelt_sdk::EngineObserver {
public:
    RenderHost(Console& console, tq::String beautyPass, StopRule rule);

    void onError(tq::String pass, tq::String message) override;
    void onProgress(tq::String pass, tq::quelt_sdk::Progress progress) override;
    void onEnd(tq::String pass) override;

    // Waits for the end; a stop signal stops the render, which then ends too.
    void waitForEnd(tq::quelt_sdk::Engine& engine);

    bool failed() const { return m_failed; }
    // The render reached its own end (its sample or time limit, or its
    // noise target): a stop that came after that changed nothing, and the
    // images are those of the whole render.
    bool finished();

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
