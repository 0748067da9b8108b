#pragma once

// What the render core and its owners implement to follow the solvers of a
// render. Every notification names the solver's render pass first.
// Notifications arrive on the thread that raised them (a solver's thread, a
// host thread that stopped the render); see ObserverSystem for what an
// observer may do from inside one.
//
// The slot order is an interface between the render core and the solvers:
// never reorder, insert or remove. Observers are never deleted through this
// interface, so it has no virtual destructor.

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/image.h"
#include "quelt_sdk/handles/progress.h"

namespace tq::quelt {

class QueltObserver {
public:
    virtual void onStart(String pass) = 0;
    virtual void onStatus(String pass, String message) = 0;
    virtual void onError(String pass, String message) = 0;
    virtual void onProgress(String pass, quelt_sdk::Progress progress) = 0;
    virtual void onImage(String pass, quelt_sdk::Image image) = 0;
    virtual void onPause(String pass) = 0;
    virtual void onStop(String pass) = 0;
    virtual void onAbort(String pass) = 0;
    virtual void onEnd(String pass) = 0;
    // Lets a host process its own events while a long operation runs.
    virtual void doEvents() = 0;

protected:
    ~QueltObserver() = default;
};

} // namespace tq::quelt
