#pragma once

// How the map textures read their own image: the value the node's own
// evaluation of one of its file-texture outputs gives at a context. With
// surface mapping the node's evaluation adds nothing around the file
// texture's Eval, so that is called directly, one dispatch fewer per
// sample; a projected node's output is evaluated through the node, which
// projects the context's (possibly moved) position first. Either way the
// context's requested output and node data are put back. So they are
// when the map answers as the file texture it also is.

#include "nodes/textures/file_texture.h"
#include "nodes/textures/image_textures.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/node_records.h"

#include <type_traits>

namespace tq::nodes {

// False, leaving `value` as it was, when the output does not answer.
template <class T>
bool ownImage(quelt_sdk::EvalCtx* ctx, FileTexture const& record, quelt_sdk::OutputInfo const& output, T& value)
{
    if (!output.output)
        return false;
    void* const data = ctx->nodeData;
    bool answered = false;
    if (record.projectionKind == 0) {
        quelt_sdk::interfaces::IOutput* const asked = ctx->output;
        ctx->output = output.output;
        answered = fileTextureEval(ctx, &value);
        ctx->output = asked;
    } else if constexpr (std::is_same_v<T, double>) {
        answered = output.output->evalReal(value, ctx);
    } else {
        answered = output.output->evalVec3(value, ctx);
    }
    ctx->nodeData = data;
    return answered;
}

// A request for any other output of a map whose `map` is not connected:
// the node answers as the file texture it also is, and the context's node
// data is put back at the map's record.
inline bool answerAsFileTexture(quelt_sdk::EvalCtx* ctx, void* out)
{
    void* const data = ctx->nodeData;
    bool const served = fileTextureEval(ctx, out);
    ctx->nodeData = data;
    return served;
}

} // namespace tq::nodes
