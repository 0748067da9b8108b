#include "render_host.h"

#include <chrono>
#include <csignal>
#include <string>

namespace quelt_render {

std::atomic<int> g_stopSignal{0};

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

extern "C" void onStopSignal(int signal)
{
    g_stopSignal = signal;
}

} // namespace

void catchStopSignals()
{
    // Both stop the render the same way: what was rendered is still written.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGXFSZ, SIG_IGN);
}

char const* signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

RenderHost::RenderHost(Console& console, tq::String beautyPass, StopRule rule)
    : m_console(console), m_line(console, rule), m_beauty(std::move(beautyPass))
{
}

void RenderHost::onError(tq::String pass, tq::String message)
{
    m_console.error(std::string(pass.buf()) + (pass.isEmpty() ? "" : ": ") + message.buf());
    m_failed = true;
}

void RenderHost::onProgress(tq::String pass, tq::quelt_sdk::Progress progress)
{
    // After a failure the progress says nothing a reader needs, and a line
    // of it would push the reason off the last line of the run.
    if (pass == m_beauty && !m_failed)
        m_line.show(progress);
}

bool RenderHost::finished()
{
    unsigned int const outcome = m_line.outcome();
    return outcome == tq::quelt_sdk::Progress::kSampleLimit || outcome == tq::quelt_sdk::Progress::kNoiseTarget ||
           outcome == tq::quelt_sdk::Progress::kTimeLimit;
}

void RenderHost::onEnd(tq::String pass)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The engine ends a failed start with an empty pass name.
    if (pass == m_beauty || pass.isEmpty()) {
        m_ended = true;
        m_done.notify_all();
    }
}

void RenderHost::waitForEnd(tq::quelt_sdk::Engine& engine)
{
    // The signal handler can only set a flag, so the wait looks at it this
    // often.
    constexpr auto kInterruptCheck = std::chrono::milliseconds(50);
    bool stopSent = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ended) {
        m_done.wait_for(lock, kInterruptCheck);
        if (g_stopSignal != 0 && !stopSent) {
            stopSent = true;
            lock.unlock();
            // Said at once: the render still finishes the paths it holds
            // and then writes its images, which takes a moment.
            if (!m_line.closed())
                m_console.note(std::string(signalName(g_stopSignal)) + ": stopping; writing what was rendered");
            engine.stop(false, false);
            lock.lock();
        }
        if (!m_ended && !engine.rendering() && engine.stopped() && stopSent)
            break;
    }
    lock.unlock();
    m_console.endProgress();
    if (stopSent)
        m_line.closeStopped();
}

} // namespace quelt_render
