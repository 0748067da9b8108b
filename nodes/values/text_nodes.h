#pragma once

// The text value nodes: "string" passes one text through, "dir" a directory,
// and "path" (abstract; "inputPath", "outputPath", "inputImagePath" and
// "outputImagePath" run its procedures) offers its directory, file name and
// extension and the three joined. Texts pass as they are: nothing is trimmed,
// resolved against the scene's folder or matched against files here.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool stringInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool stringPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool stringEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool stringFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool dirInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool dirPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool dirEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool dirFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool pathInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool pathPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool pathEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool pathFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
