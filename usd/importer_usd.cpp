// The USD importer's set-up and teardown, and the node-finding rule every
// reader obtains its nodes through.

#include "usd/importer_usd.h"

namespace tq::quelt_sdk {

namespace {

char const optimizeMeshSymbol[] = "EngineOptimizeMesh";

} // namespace

ImporterUsd::ImporterUsd(String filePath_, Scene scene_, Node& root_, SceneProgress* progress_, bool importIntoScene_)
    : importIntoScene(importIntoScene_), metersPerUnit(1.0), upAxis("Z"), blenderGenerated(false), primCount(0.0),
      primsVisited(0.0), progress(progress_), root(root_), scene(std::move(scene_)), filePath(filePath_),
      path(filePath_, true)
{
    engineOptimizeMesh = reinterpret_cast<OptimizeMeshFn>(findEngineExport(optimizeMeshSymbol));
    engineOptimizeMeshes = findOptimizeMeshes();
}

ImporterUsd::~ImporterUsd() = default;

Node ImporterUsd::findOrCreateNode(bool* found, String type, String name, String displayName)
{
    Node const existing = scene.findNode(name);
    if (existing && existing.type() == type) {
        if (found)
            *found = true;
        return existing;
    }
    if (found)
        *found = false;
    // A node of that name but another type is not reused: the scene derives
    // a free name from the taken one.
    return scene.createNode(type, name, displayName == name ? String() : displayName);
}

bool ImporterUsd::yIsUp() const
{
    return upAxis.trim(true, true).compareNoCase(String("Y")) == 0;
}

} // namespace tq::quelt_sdk
