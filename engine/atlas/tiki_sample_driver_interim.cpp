// Stand-in for the Atlas integrator's per-sample work: it traces no path,
// takes no sample and adds nothing to the film. A worker that meets it gives
// up its job, and the first one of a render fails the render with an error
// its observers see and ends it before anything is written, rather than
// letting the loop write black images or render-state files as if it had
// rendered. The per-sample driver replaces it.

#include "engine/solvers/tiki.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

void Tiki::onStartThread(ThreadOld& thread)
{
    static LogOnce warned;
    warned.warning("The Atlas integrator does not trace paths yet: pass '%s' renders nothing.",
                   pass.name().buf());

    auto& worker = static_cast<TikiThread&>(thread);
    // The job is dropped, not done: no sample counts and no pixel changes.
    worker.passes.store(0, std::memory_order_release);

    // The abort flag ends the loop after this run without a write; the
    // first worker to set it reports why, once per render.
    if (!abortRequested.exchange(true)) {
        failed = true;
        notifyError(String::format("Pass '%s' is not rendered: the Atlas integrator does not trace paths yet.",
                                   pass.name().buf()));
    }
}

} // namespace tq::quelt
