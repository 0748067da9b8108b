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

    TextPass(char const* input, char const* output) : text(String(input)), out(String(output)) {}
};

struct StringNode : TextPass {
    StringNode() : TextPass("value", "outValue") {}
};

struct DirNode : TextPass {
    DirNode() : TextPass("dir", "outDir") {}
};

template <class Data>
bool initTextPass(INode* node, void** data)
{
    Data* const record = initRecord<Data>(node, data);
    return record && bindInputs(node, record->text) && bindOutputs(node, record->out);
}

template <class Data>
bool prepTextPass(INode* node, void* data)
{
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

} // namespace tq::nodes

using tq::String;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;
namespace nodes = tq::nodes;

extern "C" TQ_API bool stringInit(INode* node, void** data)
{
    return nodes::initTextPass<nodes::StringNode>(node, data);
}

extern "C" TQ_API bool stringPrep(INode* node, void* data)
{
    return nodes::prepTextPass<nodes::StringNode>(node, data);
}

extern "C" TQ_API bool stringEval(EvalCtx* ctx, void* out)
{
    return nodes::evalTextPass<nodes::StringNode>(ctx, out);
}

extern "C" TQ_API bool stringFree(INode*, void** data)
{
    return nodes::freeRecord<nodes::StringNode>(data);
}

extern "C" TQ_API bool dirInit(INode* node, void** data)
{
    return nodes::initTextPass<nodes::DirNode>(node, data);
}

extern "C" TQ_API bool dirPrep(INode* node, void* data)
{
    return nodes::prepTextPass<nodes::DirNode>(node, data);
}

extern "C" TQ_API bool dirEval(EvalCtx* ctx, void* out)
{
    return nodes::evalTextPass<nodes::DirNode>(ctx, out);
}

extern "C" TQ_API bool dirFree(INode*, void** data)
{
    return nodes::freeRecord<nodes::DirNode>(data);
}

extern "C" TQ_API bool pathInit(INode* node, void** data)
{
    nodes::Path* const path = nodes::initRecord<nodes::Path>(node, data);
    return path && nodes::bindPath(node, *path);
}

extern "C" TQ_API bool pathPrep(INode* node, void* data)
{
    return nodes::checkPrep(node, data) && nodes::prepPath(*static_cast<nodes::Path*>(data));
}

extern "C" TQ_API bool pathEval(EvalCtx* ctx, void* out)
{
    nodes::Path const* const path = nodes::evalRecord<nodes::Path>(ctx);
    if (!path)
        return false;
    String const dir = nodes::readInput(path->dir, ctx);
    String const file = nodes::readInput(path->file, ctx);
    String const ext = nodes::readInput(path->ext, ctx);
    if (nodes::asks(ctx, path->outDir))
        return nodes::answer(out, dir);
    if (nodes::asks(ctx, path->outFile))
        return nodes::answer(out, file);
    if (nodes::asks(ctx, path->outExt))
        return nodes::answer(out, ext);
    // The extension carries its own point: file and extension meet with no
    // separator, so "*" makes a pattern on the file name.
    if (nodes::asks(ctx, path->outPath))
        return out && nodes::answer(out, tq::Path::join(dir, file + ext));
    return false;
}

extern "C" TQ_API bool pathFree(INode*, void** data)
{
    return nodes::freeRecord<nodes::Path>(data);
}
