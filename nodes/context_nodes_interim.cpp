// Stand-in for the core library's context nodes: "defaultUVs", "impactInfo"
// and "namedUV" answer from the evaluation context at the hit. Their records
// are bound here by hand, one output list per type.
//
// Not done yet: the library-wide record machinery (inputs bound and
// snapshotted by one shared Init and Prep, with its messages) is not here, so
// these types bind only their outputs, with the messages that part needs.

#include "engine/base/named_uv_data.h"

#include "core/system/tq_logging.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/node.h"

#include <new>

namespace {

using tq::String;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::NamedUVData;
using tq::quelt_sdk::OutputInfo;
using tq::quelt_sdk::interfaces::INode;

struct DefaultUVsData {
    OutputInfo uv[16];
};

struct ImpactInfoData {
    OutputInfo tangentFrame{String("tangentFrame"), nullptr};
    OutputInfo bboxMin{String("bboxMin"), nullptr};
    OutputInfo bboxMax{String("bboxMax"), nullptr};
};

// Binds each record in order; stops at the first output the node lacks.
bool bindOutputs(INode* node, OutputInfo* records, int count)
{
    for (int i = 0; i < count; ++i) {
        OutputInfo& record = records[i];
        record.output = node->outputNamed(record.name);
        if (!record.output) {
            tq::logError("Output '%s' not found on node '%s'.", record.name.buf(), node->id().buf());
            tq::logWarning("nodeInit() failed for %s", record.name.buf());
            return false;
        }
    }
    return true;
}

template <class Data>
Data* recordOf(INode* node, void** data)
{
    if (!node) {
        tq::logError("Null node passed to initNodeInfo.");
        return nullptr;
    }
    if (!*data)
        *data = new (std::nothrow) Data();
    return static_cast<Data*>(*data);
}

bool checkPrep(INode* node, void* data)
{
    if (!node) {
        tq::logError("Null node passed to getNodeInfo.");
        return false;
    }
    if (!data) {
        tq::logError("Null data passed to getNodeInfo.");
        return false;
    }
    return true;
}

template <class Data>
bool freeRecord(void** data)
{
    delete static_cast<Data*>(*data);
    *data = nullptr;
    return true;
}

void writeUv(void* out, tq::quelt::float2 uv)
{
    double* const value = static_cast<double*>(out);
    value[0] = static_cast<double>(uv.x);
    value[1] = static_cast<double>(uv.y);
}

} // namespace

extern "C" TQ_API bool defaultUVsInit(INode* node, void** data)
{
    DefaultUVsData* record = recordOf<DefaultUVsData>(node, data);
    if (!record)
        return false;
    for (int i = 0; i < 16; ++i)
        record->uv[i].name = String("uv") + String(i);
    return bindOutputs(node, record->uv, 16);
}

extern "C" TQ_API bool defaultUVsPrep(INode* node, void* data)
{
    return checkPrep(node, data);
}

extern "C" TQ_API bool defaultUVsEval(EvalCtx* ctx, void* out)
{
    if (!ctx || !ctx->nodeData || !out)
        return false;
    auto const* record = static_cast<DefaultUVsData const*>(ctx->nodeData);
    tq::quelt::float2 uv{0.f, 0.f};
    if (ctx->uvs) {
        for (int i = 0; i < 16; ++i) {
            if (record->uv[i].output && record->uv[i].output == ctx->output) {
                uv = ctx->uvs[i];
                break;
            }
        }
    }
    writeUv(out, uv);
    return true;
}

extern "C" TQ_API bool defaultUVsFree(INode*, void** data)
{
    return freeRecord<DefaultUVsData>(data);
}

extern "C" TQ_API bool impactInfoInit(INode* node, void** data)
{
    ImpactInfoData* record = recordOf<ImpactInfoData>(node, data);
    return record && bindOutputs(node, &record->tangentFrame, 3);
}

extern "C" TQ_API bool impactInfoPrep(INode* node, void* data)
{
    return checkPrep(node, data);
}

extern "C" TQ_API bool impactInfoEval(EvalCtx* ctx, void* out)
{
    if (!ctx || !ctx->nodeData)
        return false;
    if (!out)
        return false;
    auto const* record = static_cast<ImpactInfoData const*>(ctx->nodeData);
    double* const value = static_cast<double*>(out);
    if (ctx->output && ctx->output == record->tangentFrame.output) {
        for (int i = 0; i < 9; ++i)
            value[i] = static_cast<double>(ctx->tangentFrame.m[i]);
    } else if (ctx->output && (ctx->output == record->bboxMin.output || ctx->output == record->bboxMax.output)) {
        auto const& corner = ctx->output == record->bboxMin.output ? ctx->bbox.min : ctx->bbox.max;
        for (int i = 0; i < 3; ++i)
            value[i] = static_cast<double>(corner[static_cast<std::size_t>(i)]);
    } else {
        value[0] = value[1] = 0.0;
    }
    return true;
}

extern "C" TQ_API bool impactInfoFree(INode*, void** data)
{
    return freeRecord<ImpactInfoData>(data);
}

extern "C" TQ_API bool namedUVInit(INode* node, void** data)
{
    // A second Init binds the output again and keeps the channels already
    // filled in.
    NamedUVData* record = recordOf<NamedUVData>(node, data);
    return record && bindOutputs(node, &record->uv, 1);
}

extern "C" TQ_API bool namedUVPrep(INode* node, void* data)
{
    return checkPrep(node, data);
}

extern "C" TQ_API bool namedUVEval(EvalCtx* ctx, void* out)
{
    if (!ctx || !ctx->nodeData || !out)
        return false;
    if (!ctx->uvs) {
        writeUv(out, tq::quelt::float2{0.f, 0.f});
        return false;
    }
    unsigned long long channel = 0;
    if (ctx->parent) {
        auto const* record = static_cast<NamedUVData const*>(ctx->nodeData);
        // The preparation stores only channels below 16; anything else would
        // read past the context's UV sets.
        if (auto const* entry = record->channels.findNode(ctx->parent); entry && entry->value < 16)
            channel = entry->value;
    }
    writeUv(out, ctx->uvs[channel]);
    return true;
}

extern "C" TQ_API bool namedUVFree(INode*, void** data)
{
    return freeRecord<NamedUVData>(data);
}
