/*
 * Serves the text node types through two sets of shared code: a pair of templates' worth of
 * pass-through procedures for "string" and "dir", and the three path functions for "path". An Init
 * builds the node's record and binds its inputs and outputs, a Prep snapshots the inputs, and an
 * Eval reads them in its own context and answers the output asked for. The exported functions at
 * the end only choose the record type. All four procedures of a node must name the same one,
 * because the record travels between them as an untyped pointer.
 */
#include "nodes/values/text_nodes.h"

#include "core/system/tq_path.h"
#include "nodes/core/records.h"
#include "nodes/values/answer.h"
#include "nodes/values/path_record.h"

namespace tq::nodes {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

namespace {

// "string" and "dir" alike: one text input handed to one output.
struct TextPass {
    InputInfo<String> text;
    OutputInfo out;

    // The two names are all that a derived record adds, so another node of this shape needs only a
    // struct with its own pair.
    TextPass(char const* input, char const* output) : text(String(input)), out(String(output)) {}
};

struct StringNode : TextPass {
    StringNode() : TextPass("value", "outValue") {}
};

struct DirNode : TextPass {
    DirNode() : TextPass("dir", "outDir") {}
};

// The derived type is needed here, not TextPass: only the derived ones have a default constructor,
// which supplies the names.
template <class Data>
bool initTextPass(INode* node, void** data)
{
    Data* const record = initRecord<Data>(node, data);
    return record && bindInputs(node, record->text) && bindOutputs(node, record->out);
}

template <class Data>
bool prepTextPass(INode* node, void* data)
{
    // The cast is reached only once checkPrep has accepted the node and data; swapping the two
    // would use an unchecked pointer.
    return checkPrep(node, data) && prepInputs(static_cast<Data*>(data)->text);
}

template <class Data>
bool evalTextPass(EvalCtx* ctx, void* out)
{
    Data const* const record = evalRecord<Data>(ctx);
    if (!record)
        return false;
    String const text = readInput(record->text, ctx);
    return asks(ctx, record->out) && answer(out, text);
}

bool initPath(INode* node, void** data)
{
    // The record here is a bare Path. A node type whose record merely begins with one builds its
    // own and calls bindPath on that part.
    Path* const path = initRecord<Path>(node, data);
    return path && bindPath(node, *path);
}

bool prepPathNode(INode* node, void* data)
{
    return checkPrep(node, data) && prepPath(*static_cast<Path*>(data));
}

bool evalPath(EvalCtx* ctx, void* out)
{
    Path const* const path = evalRecord<Path>(ctx);
    return path && answerPath(*path, ctx, out);
}

} // namespace

bool bindPath(INode* node, Path& path)
{
    return bindInputs(node, path.dir, path.file, path.ext) &&
           bindOutputs(node, path.outDir, path.outFile, path.outExt, path.outPath);
}

bool prepPath(Path& path)
{
    return prepInputs(path.dir, path.file, path.ext);
}

// Reads all three inputs before looking at the request, so connected inputs are evaluated even
// when a single text is wanted. For "/tex", "wood" and ".png", outFile gives "wood", while outPath
// joins "/tex" with "wood.png"; an ext of "png" would make that "woodpng".
bool answerPath(Path const& path, EvalCtx* ctx, void* out)
{
    String const dir = readInput(path.dir, ctx);
    String const file = readInput(path.file, ctx);
    String const ext = readInput(path.ext, ctx);
    if (asks(ctx, path.outDir))
        return answer(out, dir);
    if (asks(ctx, path.outFile))
        return answer(out, file);
    if (asks(ctx, path.outExt))
        return answer(out, ext);
    // The extension carries its own point: file and extension meet with no
    // separator, so "*" makes a pattern on the file name.
    if (asks(ctx, path.outPath))
        return answer(out, tq::Path::join(dir, file + ext));
    return false;
}

} // namespace tq::nodes

extern "C" TQ_API bool stringInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initTextPass<tq::nodes::StringNode>(node, data);
}

extern "C" TQ_API bool stringPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepTextPass<tq::nodes::StringNode>(node, data);
}

extern "C" TQ_API bool stringEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalTextPass<tq::nodes::StringNode>(ctx, out);
}

extern "C" TQ_API bool stringFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::StringNode>(data);
}

extern "C" TQ_API bool dirInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initTextPass<tq::nodes::DirNode>(node, data);
}

extern "C" TQ_API bool dirPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepTextPass<tq::nodes::DirNode>(node, data);
}

extern "C" TQ_API bool dirEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalTextPass<tq::nodes::DirNode>(ctx, out);
}

extern "C" TQ_API bool dirFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::DirNode>(data);
}

extern "C" TQ_API bool pathInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initPath(node, data);
}

extern "C" TQ_API bool pathPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepPathNode(node, data);
}

extern "C" TQ_API bool pathEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalPath(ctx, out);
}

extern "C" TQ_API bool pathFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::Path>(data);
}
