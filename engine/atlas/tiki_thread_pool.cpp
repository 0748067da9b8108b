// The Atlas pool's own slots, and the old-style pool templates instantiated
// for its worker records.

#include "engine/atlas/tiki_thread_pool.h"

#include "engine/solvers/tiki.h"
#include "engine/threads/thread_pool_old_impl.h"

namespace tq::quelt {

template class ThreadPoolOld<TikiThread>;
template class ThreadPoolImageOld<TikiThread>;

TikiThreadPool::~TikiThreadPool()
{
    free();
}

void TikiThreadPool::onStartThread(TikiThread& worker)
{
    // Denormal results are of no use to the integrator and slow every
    // operation that meets them by two orders of magnitude. Set per job: the
    // pool's worker body is shared with pools that leave the state alone.
    ThreadOld::SetMxcsrState(true);
    owner->onStartThread(worker);
}

void TikiThreadPool::onManagerWakeUp()
{
    if (!escPressed()) {
        escCount = 0;
        return;
    }
    if (escCount == 0)
        escTimer.start();
    ++escCount;
    if (escCount >= kEscWakeUps && escTimer.elapsed() > kEscHoldSeconds) {
        if (owner != nullptr)
            owner->abortRequest();
        escCount = 0;
    }
}

} // namespace tq::quelt
