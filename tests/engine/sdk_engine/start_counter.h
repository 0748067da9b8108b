#pragma once

// Counts the start events an engine sends, for tests that wait for a
// render (or a restart) to be under way.

#include "tests/support/gate.h"

#include "quelt_sdk/handles/engine.h"

namespace sdk_engine_test {

struct StartCounter : tq::quelt_sdk::EngineObserver {
    tq_test::EventCount starts;
    void onStart(tq::String) override { starts.raise(); }
};

} // namespace sdk_engine_test
