#pragma once

// The mesh reader's material steps on the mesh's transform node: the
// material bound to the whole mesh and the per-face materials of its
// GeomSubsets. Internal to the USD import; no export mark.

#include "usd/importer_usd.h"

namespace tq::quelt_sdk {

// The material bound to the mesh onto parent's "material" when its node is
// not the one info already carries (an empty node included: it clears the
// input); info then carries it. With reportMissingMaterials, a bound
// material that yields no entry is warned about.
void bindMeshMaterial(ImporterUsd& importer, usd::UsdShadeMaterialBindingAPI const& binding, Node parent,
                      ImporterUsd::TraversalInfo& info);

// One element of parent's "materials" per usable materialBind face subset,
// in subset order: element [0] first, the others appended. Each names the
// subset's material (none when it is mainMaterial) and lists its USD face
// numbers unchanged. displayName and usdPath name the mesh in messages.
void assignSubsetMaterials(ImporterUsd& importer, usd::UsdShadeMaterialBindingAPI const& binding, Node parent,
                           Node mainMaterial, String displayName, String usdPath);

} // namespace tq::quelt_sdk
