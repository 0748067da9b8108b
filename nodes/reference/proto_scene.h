#pragma once

// Scenes that files are read into for the reference node types start as
// copies of a prototype holding every node definition, loaded once per
// prototype, so that a file does not pay for loading the node libraries.

#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <mutex>

namespace tq::nodes {

// A copy of `prototype`, which is filled with the core definitions and every
// node library (events and undo off) on first use; the lock covers the
// filling and the copy only.
quelt_sdk::Scene copyOfPrototype(std::mutex& mutex, quelt_sdk::Scene& prototype);

} // namespace tq::nodes
