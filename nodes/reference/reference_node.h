#pragma once

// The "reference" node type: at Prep the scene file the node names, and the
// files that one references in turn, are read into the node's own scene below
// a copy of the node (the cloneref), with the file's own rendering set-up
// stripped. What was read is remembered, so a Prep over unchanged files
// reads nothing.

#include "core/containers/tq_vector.h"
#include "core/tq_export.h"
#include "nodes/reference/ref_info.h"
#include "nodes/values/path_record.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

struct ReferenceData {
    Path path; // first, so that the path node's procedures work on the same record
    ds::Vector<RefInfo> filesRead; // the last traversal's files, the node's own first
    // The scene the contents went into, held only once the read has taken
    // the node out of it (so the two never hold each other): a later Prep
    // compares and reads into the same scene.
    quelt_sdk::Scene readInto;
};

// Nested files deeper than this are not followed: a chain that long is a
// runaway scene, not a design.
inline constexpr uint64_t kMaxReferenceDepth = 64;

// Reads the file `info` describes for `ref` into `ref`'s scene (the top call,
// where `ref` is `top`) or into a scratch scene whose world is then moved
// below `ref`, following the references it holds. `chain` holds the files
// from the top down to, not including, this one; `all` collects every file.
void traverseReference(quelt_sdk::Node top, quelt_sdk::Node ref, RefInfo const& info, ds::Vector<RefInfo> chain,
                       ds::Vector<RefInfo>& all);

// A copy of the process-wide scene that holds the node definitions, loaded
// once, for nested files to be read into.
quelt_sdk::Scene getReferenceProtoScene();

} // namespace tq::nodes

extern "C" {
TQ_API bool referenceInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool referencePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool referenceFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
