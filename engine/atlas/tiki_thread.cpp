#include "engine/atlas/tiki_thread.h"

namespace tq::quelt {

TikiThread::~TikiThread()
{
    joinInternal();
}

bool TikiThread::create(guiding::Manager& manager)
{
    if (!guidingData.create(manager))
        return false;
    if (index < manager.threads.size)
        manager.threads[index] = &guidingData;
    return true;
}

} // namespace tq::quelt
