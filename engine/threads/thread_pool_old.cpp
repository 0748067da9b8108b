// The old-style pool templates for the plain image worker of the legacy
// film's image passes.

#include "engine/threads/thread_pool_old_impl.h"

namespace tq::quelt {

template class ThreadPoolOld<ThreadImageOld>;
template class ThreadPoolImageOld<ThreadImageOld>;

} // namespace tq::quelt
