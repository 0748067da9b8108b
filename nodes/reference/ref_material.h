#pragma once

// The "refMaterial" node type: a smart material that names another material
// node for the renderer to use in its place, taken from its "node" input,
// else from the scene file its path names, else the scene's default.

#include "core/system/tq_path.h"
#include "core/text/tq_stringvector.h"
#include "core/tq_export.h"
#include "nodes/values/path_record.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

struct RefMaterialData {
    quelt_sdk::InputInfo<quelt_sdk::interfaces::INode*> node{String("node")};
    Path path; // "dir", "file", "ext" and the four path outputs
    quelt_sdk::OutputInfo outNode{String("outNode")};
    String nodeId;        // what outNode reports
    quelt_sdk::Scene refScene; // the copy the referenced file was read into
    tq::Path refPath;     // the referenced file as the last Prep resolved it

    // The clone made from the file and every node cloned with it, kept while
    // the file is unchanged so that repeated Preps do not pile up copies.
    String cloneId;
    StringVector clonedIds;
    String clonedFrom;    // canonical path of the file the clone came from
    int64_t clonedMtime = 0;
};

// A copy of the process-wide scene holding the node definitions, loaded once.
quelt_sdk::Scene getRefMaterialProtoScene();

} // namespace tq::nodes

extern "C" {
TQ_API bool refMaterialInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool refMaterialPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool refMaterialEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool refMaterialFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
