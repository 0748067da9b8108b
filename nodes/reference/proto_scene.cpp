/*
 * Clones a lazily filled scene; callers sharing a prototype must also share its mutex.
 */
#include "nodes/reference/proto_scene.h"

namespace tq::nodes {

quelt_sdk::Scene copyOfPrototype(std::mutex& mutex, quelt_sdk::Scene& prototype)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A load that yields no definitions is retried next call.
    if (prototype.defCount() == 0) {
        prototype.disableEvents();
        prototype.disableUndo();
        prototype.loadDefs(String());
    }
    return prototype.clone();
}

} // namespace tq::nodes
