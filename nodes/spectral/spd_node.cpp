// The spd node's procedures. Every Prep rebuilds the spectrum from its
// source: a file is read again each time (there is no cache and no watching
// of the file), and nothing a source holds makes Prep fail; an unreadable
// file or text falls back to the built-in lookup, with a warning when there
// was something to read. Eval only hands out a view of the spectrum.

#include "nodes/spectral/spd_node.h"

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/spectral/spd_data.h"
#include "nodes/spectral/spd_files.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/node.h"

namespace {

using tq::String;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;

// The file of the path node connected to "path"; empty unless that node is
// a path node.
tq::Path sourceFile(SpdNode const& record)
{
    tq::quelt_sdk::Node const source(tq::nodes::readInput(record.path, nullptr));
    if (source.isNull() || !source.isTypeOf(String("path")))
        return tq::Path();
    return tq::Path(source.asPath(), true);
}

// Type "path": the SPD file; a missing file yields nothing and says nothing.
bool loadFile(INode* node, SpdNode& record)
{
    tq::Path const file = sourceFile(record);
    String text;
    if (tq::nodes::readTextFile(file, text) && loadSpdData(text, record.spectrum, record.unit))
        return true;
    if (file.isFile())
        tq::logWarning("%s: failed to load SPD file: '%s'.", node->id().buf(), file.file(false).buf());
    return false;
}

// Type "data": the text, trimmed; a blank text yields nothing and says
// nothing.
bool loadText(INode* node, SpdNode& record)
{
    String const text = tq::nodes::readInput(record.data, nullptr).trim();
    if (loadSpdData(text, record.spectrum, record.unit))
        return true;
    if (!text.isEmpty())
        tq::logWarning("%s: failed to load SPD data.", node->id().buf());
    return false;
}

} // namespace

extern "C" {

TQ_API bool spdInit(INode* node, void** data)
{
    SpdNode* const record = tq::nodes::initRecord<SpdNode>(node, data);
    return record && tq::nodes::bindTexture(node, record->texture) &&
           tq::nodes::bindInputs(node, record->type, record->path, record->data) &&
           tq::nodes::bindOutputs(node, record->outSpectrum);
}

TQ_API bool spdPrep(INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<SpdNode*>(data);
    if (!tq::nodes::prepTexture(record->texture) || !tq::nodes::prepInputs(record->type, record->path, record->data))
        return false;
    record->spectrum = tq::nodes::Pairs();
    record->unit = String("radiance");
    record->color = tq::math::Rgbad::yellow;
    // A connected type is read again as it evaluates now, without a context.
    // The source keywords are exact: "Data" is looked up as a fixture name.
    String const type = tq::nodes::readInput(record->type, nullptr);
    if (type == "path" && loadFile(node, *record))
        return true;
    if (type == "data" && loadText(node, *record))
        return true;
    record->spectrum = tq::spddata::getSpd(type);
    record->unit = tq::spddata::getUnit(type);
    return true;
}

TQ_API bool spdEval(EvalCtx* ctx, void* out)
{
    SpdNode const* const record = tq::nodes::evalRecord<SpdNode>(ctx);
    if (!record)
        return false;
    if (tq::nodes::asks(ctx, record->outSpectrum))
        return tq::nodes::answerPairs(out, record->spectrum);
    return tq::quelt_sdk::evalTexture(ctx, out, record->texture, record->color);
}

TQ_API bool spdFree(INode*, void** data)
{
    return tq::nodes::freeRecord<SpdNode>(data);
}

} // extern "C"
