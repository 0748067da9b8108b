#pragma once

// Where a USD material's network starts: the preview surfaces found under
// the material prim and the one of them whose network becomes the material
// node. A preview surface is known by its "info:id" alone, so the search
// follows the prim hierarchy and never a connection: a surface outside the
// material's subtree is not found even when the material's output names it.
//
// Declared here rather than kept file-local so the tests reach them; they
// carry no export mark and stay inside the library.

#include "usd/usd_api.h"

#include <vector>

namespace tq::quelt_sdk {

// Every prim at or below material (the material first, then its subtree in
// depth-first pre-order, children in stage order) whose "info:id" reads
// exactly "UsdPreviewSurface" at time, whatever its type. Below the
// material only the children of the default listing are walked (active,
// loaded, defined, not abstract; instance proxies only below a proxy), and
// nothing under a prim that fails it. Empty for an invalid material.
std::vector<usd::UsdPrim> findPreviewSurfaces(usd::UsdPrim material, usd::UsdTimeCode time);

// The surface whose network is translated: the only one; among several the
// last named "PBRShader", else the last named "material_shader", else the
// first (names compared exactly); an invalid prim when there is none. With
// the debug switch on, says when there is none and how many there are.
usd::UsdPrim choosePreviewSurface(usd::UsdPrim material, std::vector<usd::UsdPrim> const& surfaces);

} // namespace tq::quelt_sdk
