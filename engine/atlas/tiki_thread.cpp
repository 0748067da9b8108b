#include "engine/atlas/tiki_thread.h"

namespace tq::quelt {

TikiThread::~TikiThread()
{
    joinInternal();
}

} // namespace tq::quelt
