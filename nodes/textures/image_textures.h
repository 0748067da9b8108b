#pragma once

// The image texture types of the core node library: "fileTexture" samples
// an image file (read once through the shared image-file cache) and
// "bitmapTexture" an image a host holds in memory. The map textures built on
// the file texture call its procedures on the FileTexture at the front of
// their own record.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool fileTextureInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool fileTexturePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool fileTextureEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool fileTextureFree(tq::quelt_sdk::interfaces::INode* node, void** data);
// The binding of "outColor" to the linear copy (direct_colour.h), while the
// coordinate input follows the point; null for any other output.
TQ_API tq::quelt_sdk::DirectColour const* fileTextureDirect(void const* data,
                                                            tq::quelt_sdk::interfaces::IOutput const* output);

TQ_API bool bitmapTextureInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool bitmapTexturePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool bitmapTextureEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool bitmapTextureFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
