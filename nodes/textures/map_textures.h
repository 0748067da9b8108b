#pragma once

// The map texture types of the core node library. "bumpMap", "normalMap"
// and "displacementMap" are file textures: their node data begins with a
// FileTexture, whose procedures read, prepare and sample the image, and
// adds the inputs that turn the image (or a connected map) into a bent
// normal or a vector along the surface. "thicknessMap" maps a value onto a
// thickness between two bounds for a thin film.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool bumpMapInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool bumpMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool bumpMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool bumpMapFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool normalMapInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool normalMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool normalMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool normalMapFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool displacementMapInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool displacementMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool displacementMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool displacementMapFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool thicknessMapInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool thicknessMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool thicknessMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool thicknessMapFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
