#pragma once

// The abstract texture types "texture" and "texture3d": their procedures
// answer the sixteen standard outputs from the colour (u, v, 0, 1) of the
// texture coordinate, and every texture type builds on them for its leading
// part. A type of the C++ library binds and prepares that part with the
// functions below; one built apart calls the procedures with a copy of its
// data pointer, so that they bind the part at the front of its record and
// allocate nothing.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/texture.h"
#include "quelt_sdk/model/texture3d.h"

namespace tq::nodes {

// "uvCoord" (Vec2), then the sixteen outputs in their declared order.
bool bindTexture(quelt_sdk::interfaces::INode* node, quelt_sdk::Texture& texture);
// The texture part, then "projection" and "space" (String) and "xform" (Mat4).
bool bindTexture3D(quelt_sdk::interfaces::INode* node, quelt_sdk::Texture3D& texture);

// Snapshots "uvCoord" (never constant).
bool prepTexture(quelt_sdk::Texture& texture);
// The texture part, then the three mapping inputs, then the projection and
// space kinds they name.
bool prepTexture3D(quelt_sdk::Texture3D& texture);

} // namespace tq::nodes

extern "C" {
TQ_API bool textureInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool texturePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool textureEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool textureFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool texture3dInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool texture3dPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool texture3dEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool texture3dFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
