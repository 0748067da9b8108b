// Stand-in for the "refMaterial" procedures of the core node library: the
// material to render is the node its "node" input holds, named through
// "outNode".
//
// Not done yet: a material named by a scene file ("dir", "file" and "ext") is
// not read, so such a reference names no node, the preparation reports that
// it produced none, and a warning once per render says why.

#include "core/system/tq_log_once.h"
#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/node.h"

#include <new>

namespace {

using tq::String;
using tq::quelt_sdk::interfaces::IInput;
using tq::quelt_sdk::interfaces::INode;

struct RefMaterialData {
    tq::quelt_sdk::interfaces::IOutput* outNode = nullptr;
    String name; // of the node to render; empty when none was resolved
};

} // namespace

extern "C" TQ_API bool refMaterialInit(INode* node, void** data)
{
    if (!node)
        return false;
    if (!*data)
        *data = new (std::nothrow) RefMaterialData();
    auto* record = static_cast<RefMaterialData*>(*data);
    if (!record)
        return false;
    record->outNode = node->outputNamed(String("outNode"));
    return true;
}

extern "C" TQ_API bool refMaterialPrep(INode* node, void* data)
{
    if (!node || !data)
        return false;
    auto* record = static_cast<RefMaterialData*>(data);
    record->name = String();
    if (!node->hasInputNamed(String("node"), tq::quelt_sdk::AttrType::Node))
        return false;
    IInput* input = node->findInput(String("node"));
    INode* referenced = nullptr;
    if (!input || !input->getNode(referenced, true, nullptr) || !referenced) {
        String file;
        IInput* fileInput = node->hasInputNamed(String("file"), tq::quelt_sdk::AttrType::String)
                                ? node->findInput(String("file"))
                                : nullptr;
        if (fileInput && fileInput->getString(file, true, nullptr) && !file.isEmpty()) {
            static tq::LogOnce notice;
            notice.warning("Material reference '%s' gives no material: materials are not read from scene files "
                           "yet ('%s').",
                           node->name().buf(), file.buf());
        }
        return false;
    }
    record->name = referenced->name();
    return true;
}

extern "C" TQ_API bool refMaterialEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    if (!ctx || !ctx->nodeData || !out)
        return false;
    auto const* record = static_cast<RefMaterialData const*>(ctx->nodeData);
    if (ctx->output != record->outNode)
        return false;
    *static_cast<String*>(out) = record->name;
    return true;
}

extern "C" TQ_API bool refMaterialFree(INode*, void** data)
{
    delete static_cast<RefMaterialData*>(*data);
    *data = nullptr;
    return true;
}
