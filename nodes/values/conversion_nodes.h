#pragma once

// The maths nodes between scalars and vectors: "scalarToVector" builds a
// Vec2, Vec3 or Vec4 from x, y, z and w, or from one connected "all" in
// every component; "vectorToScalar" reads the widest connected of its
// vec2, vec3 and vec4 inputs (vec4 when none is) and gives its components,
// their minimum, maximum and average. Which inputs count is decided at
// Prep from the connections then; a later connection counts from the next
// Prep.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool scalarToVectorInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool scalarToVectorPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool scalarToVectorEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool scalarToVectorFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool vectorToScalarInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool vectorToScalarPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool vectorToScalarEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool vectorToScalarFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
