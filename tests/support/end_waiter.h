#pragma once

// An observer that waits for the end of a render and records its errors:
// what every test that renders through the SDK, as a host would, waits on.

#include "quelt_sdk/handles/engine.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace render_test {

class EndWaiter : public tq::quelt_sdk::EngineObserver {
public:
    void onError(tq::String pass, tq::String message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors += std::string(pass.buf()) + ": " + message.buf() + "\n";
    }
    void onEnd(tq::String) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }
    bool wait(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return ended; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::string errors;
};

} // namespace render_test
