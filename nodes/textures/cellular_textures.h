#pragma once

// The cellular texture types of the core node library, all on the lattice
// cells of core/math/tq_voronoi.h: "voronoi" shades distances to the cells'
// feature points (or the cells' colours) and tilts a normal by them;
// "flakes" scatters small round tilted flakes, as in a metallic paint;
// "scratches" covers a surface with short V-shaped grooves. Each leads its
// node data with a Texture3D and answers a normal from the hit's tangent
// frame besides the standard texture outputs.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

// The von Mises-Fisher concentration of the flakes' tilt for a deviation in
// [0, 1]: about 500000 (every flake faces the normal) at 0, about 0.46 (a
// nearly even spread over the hemisphere) at 1.
float flakeConcentration(double deviation) noexcept;

} // namespace tq::nodes

extern "C" {
TQ_API bool voronoiInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool voronoiPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool voronoiEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool voronoiFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool flakesInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool flakesPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool flakesEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool flakesFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool scratchesInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool scratchesPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool scratchesEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool scratchesFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
