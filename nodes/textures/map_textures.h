#pragma once

// The map texture types of the core node library. "displacementMap" (and
// the bump and normal maps) are file textures: their node data begins with
// a FileTexture, whose procedures read, prepare and sample the image, and
// adds the inputs that turn the image (or a connected map) into a vector
// along the surface. "thicknessMap" maps a value onto a thickness between
// two bounds for a thin film.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool displacementMapInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool displacementMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool displacementMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool displacementMapFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool thicknessMapInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool thicknessMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool thicknessMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool thicknessMapFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
