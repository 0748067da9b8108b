// The procedures of the abstract texture types. Their Eval shows the texture
// coordinate itself as a colour: red is u, green is v.

#include "nodes/core/texture_nodes.h"

#include "nodes/core/records.h"

namespace tq::nodes {

using quelt_sdk::Texture;
using quelt_sdk::Texture3D;
using quelt_sdk::interfaces::INode;

// Order matters: "uvCoord" is bound before the outputs, and the first failure returns at once,
// leaving the later records as they were.
bool bindTexture(INode* node, Texture& texture)
{
    if (!bindInput(node, texture.uvCoord))
        return false;
    // The table holds pointers to members, so one loop binds the outputs of whichever Texture is
    // passed in, including the one inside a Texture3D.
    for (OutputInfo Texture::*record : quelt_sdk::kTextureOutputs) {
        if (!bindOutput(node, texture.*record))
            return false;
    }
    return true;
}

bool bindTexture3D(INode* node, Texture3D& texture)
{
    // The && keeps the three mapping inputs untouched when the texture part fails.
    return bindTexture(node, texture) && bindInputs(node, texture.projection, texture.space, texture.xform);
}

bool prepTexture(Texture& texture)
{
    return prepInput(texture.uvCoord);
}

bool prepTexture3D(Texture3D& texture)
{
    if (!prepTexture(texture) || !prepInputs(texture.projection, texture.space, texture.xform))
        return false;
    // Must come after the snapshots above, because the projection and space kinds are worked out
    // from the values just stored.
    texture.prep();
    return true;
}

namespace {

// The colour of the coordinate the context gives the texture (projected,
// for a 3D texture, by the node around this call).
template <class Data>
bool evalCoordinate(quelt_sdk::EvalCtx* ctx, void* out)
{
    Data const* const texture = evalRecord<Data>(ctx);
    if (!texture)
        return false;
    // Prep never marks "uvCoord" constant, so a bound input is read live at this context; the
    // snapshot only serves when that read fails or the input is unbound.
    math::Vec2d const uv = readInput(texture->uvCoord, ctx);
    // A coordinate of (0.25, 0.75) becomes the colour (0.25, 0.75, 0, 1), from which evalTexture
    // answers the output asked for.
    return quelt_sdk::evalTexture(ctx, out, *texture, math::Rgbad{uv.x(), uv.y(), 0.0, 1.0});
}

} // namespace

} // namespace tq::nodes

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::Texture;
using tq::quelt_sdk::Texture3D;
using tq::quelt_sdk::interfaces::INode;

extern "C" TQ_API bool textureInit(INode* node, void** data)
{
    // Allocates only when the slot is empty; otherwise the pointer already there is taken to
    // address a Texture and is bound in place.
    Texture* const texture = tq::nodes::initRecord<Texture>(node, data);
    return texture && tq::nodes::bindTexture(node, *texture);
}

extern "C" TQ_API bool texturePrep(INode* node, void* data)
{
    return tq::nodes::checkPrep(node, data) && tq::nodes::prepTexture(*static_cast<Texture*>(data));
}

extern "C" TQ_API bool textureEval(EvalCtx* ctx, void* out)
{
    return tq::nodes::evalCoordinate<Texture>(ctx, out);
}

extern "C" TQ_API bool textureFree(INode*, void** data)
{
    // Deletes the slot as a Texture and nulls it, so a repeated call deletes nothing.
    return tq::nodes::freeRecord<Texture>(data);
}

extern "C" TQ_API bool texture3dInit(INode* node, void** data)
{
    Texture3D* const texture = tq::nodes::initRecord<Texture3D>(node, data);
    return texture && tq::nodes::bindTexture3D(node, *texture);
}

extern "C" TQ_API bool texture3dPrep(INode* node, void* data)
{
    return tq::nodes::checkPrep(node, data) && tq::nodes::prepTexture3D(*static_cast<Texture3D*>(data));
}

extern "C" TQ_API bool texture3dEval(EvalCtx* ctx, void* out)
{
    return tq::nodes::evalCoordinate<Texture3D>(ctx, out);
}

extern "C" TQ_API bool texture3dFree(INode*, void** data)
{
    return tq::nodes::freeRecord<Texture3D>(data);
}
