// The complex-IOR node's procedures. Every Prep rebuilds the node's optical
// data from its inputs: the file its path names, the text or the buffers it
// holds, else the built-in medium its type names; a file is read again at
// every Prep. Eval only reads the record and hands out views of its tables,
// so it runs on any number of render threads without a lock.

#include "nodes/spectral/complex_ior.h"

#include "nodes/core/texture_nodes.h"
#include "nodes/spectral/ior_data.h"
#include "nodes/spectral/spectral_outputs.h"

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_hashmap.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/node.h"

#include <cstdint>

namespace {

using tq::String;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::nodes::asks;
using tq::nodes::Pairs;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;

// The text loader first, then the XML loader on the same text: the content
// tells the form.
bool loadText(String const& text, ComplexIorData& optics)
{
    return loadComplexIorData(text, optics) || loadIgmData(text, optics);
}

void append(Pairs& table, tq::BufRefT<Vec2d> const& view)
{
    for (uint64_t i = 0; i < view.size(); ++i)
        table.push_back(view[i]);
}

tq::BufRefT<Vec2d> pairsOf(tq::quelt_sdk::Node const& node, char const* input)
{
    return node[String(input)].asBufferT<Vec2d>(false, nullptr);
}

// Type "path": the file the path inputs name.
bool loadFile(ComplexIorData& optics, tq::Path const& path)
{
    optics.reset();
    String text;
    if (!tq::nodes::readTextFile(path, text))
        return false;
    return loadText(text, optics);
}

// Type "data": whole coefficient grids from the buffers, else n and k
// tables from them, else the text of "data".
bool loadData(INode* node, ComplexIor& record, String const& text)
{
    tq::quelt_sdk::Node const handle(node);
    ComplexIorData& optics = record.optics;
    GridCoefficients* const grids[] = {&optics.erc, &optics.irc, &optics.tc};
    char const* const columns[] = {"ercCols", "ircCols", "tcCols"};
    char const* const values[] = {"ercData", "ircData", "tcData"};
    bool allColumns = true;
    for (int g = 0; g < 3; ++g) {
        grids[g]->numColumns = handle[String(columns[g])].asUInt(false, nullptr);
        allColumns = allColumns && grids[g]->numColumns != 0;
    }
    if (allColumns) {
        bool allValues = true;
        for (int g = 0; g < 3; ++g) {
            append(grids[g]->points, pairsOf(handle, values[g]));
            allValues = allValues && !grids[g]->points.empty();
        }
        if (allValues) {
            for (GridCoefficients* grid : grids)
                grid->valid = true;
            return true;
        }
    }
    append(optics.iorN, pairsOf(handle, "iorN"));
    append(optics.iorK, pairsOf(handle, "iorK"));
    if (!optics.iorN.empty() && !optics.iorK.empty())
        return true;
    // The text loaders start from a reset record: pairs of one buffer alone
    // are not kept.
    return loadText(text, optics);
}

double meanIndex(Pairs const& n)
{
    if (n.empty())
        return ComplexIorData::defaultIor;
    double sum = 0.0;
    for (Vec2d const& row : n)
        sum += row[1];
    return sum / static_cast<double>(n.size());
}

bool loadOptics(INode* node, ComplexIor& record)
{
    ComplexIorData& optics = record.optics;
    // A connected type is read again as it evaluates now, without a context.
    String const type = tq::nodes::readInput(record.type, nullptr);
    bool const isPath = type == "path";
    bool const isData = type == "data";
    bool loaded = false;
    if (isPath) {
        tq::Path const path(tq::quelt_sdk::Node(node).asPath(), true);
        loaded = loadFile(optics, path);
        if (!loaded && path.isFile())
            tq::logWarning("%s: failed to load IOR file: '%s'.", node->id().buf(), path.file(false).buf());
    } else if (isData) {
        String const text = tq::nodes::readInput(record.data, nullptr).trim();
        loaded = loadData(node, record, text);
        if (!loaded && !text.isEmpty())
            tq::logWarning("%s: failed to load IOR data.", node->id().buf());
    }
    // A failed load is not undone: what the XML loader put into the grids
    // stays beside the built-in lookup.
    if (loaded) {
        optics.color = Rgbad::grey;
    } else {
        optics.iorN = tq::iordata::getIorN(type);
        optics.iorK = tq::iordata::getIorK(type);
        optics.color = ComplexIor::colorForType(type);
    }
    optics.ior = meanIndex(optics.iorN);
    return true;
}

template <class T>
bool writeValue(void* out, T value)
{
    if (!out)
        return false;
    *static_cast<T*>(out) = value;
    return true;
}

} // namespace

Rgbad ComplexIor::colorForType(String type)
{
    // The media with a colour of their own; every other one shows grey.
    static tq::ds::HashMap<String, Rgbad> const s_colors = [] {
        struct Entry {
            char const* name;
            Rgbad color;
        };
        Entry const entries[] = {
            {"aluminum", {0.93, 0.947, 0.973, 1}},
            {"brass", {0.965, 0.784, 0.309, 1}},
            {"copper", {0.991, 0.651, 0.418, 1}},
            {"gold", {0.982, 0.624, 0.227, 1}},
            {"iron", {0.509, 0.479, 0.462, 1}},
            {"lead", {0.61, 0.617, 0.624, 1}},
            {"mercury", {0.784, 0.776, 0.768, 1}},
            {"platinum", {0.708, 0.644, 0.571, 1}},
            {"silver", {0.922, 0.922, 0.913, 1}},
            {"titanium", {0.658, 0.61, 0.546, 1}},
            {"bk7", Rgbad::grey},
            {"baf10", Rgbad::grey},
            {"soda_lime_green", {0.78, 0.82, 0.82, 1}},
            {"soda_lime_clear", Rgbad::grey},
            {"soda_lime_grey", Rgbad::grey},
            {"soda_lime_bronze", {0.73, 0.44, 0.1, 1}},
            {"water", Rgbad::grey},
            {"acetone", Rgbad::grey},
            {"benzene", Rgbad::grey},
            {"cellulose", Rgbad::grey},
            {"nas21", Rgbad::grey},
            {"optorez1330", Rgbad::grey},
            {"pmma", Rgbad::grey},
            {"polycarbonate", Rgbad::grey},
            {"polystyrene", Rgbad::grey},
            {"pvp", Rgbad::grey},
            {"zeonexE48R", Rgbad::grey},
            {"diamond", Rgbad::grey},
            {"germanium", Rgbad::grey},
            {"ice", Rgbad::grey},
            {"quartz", Rgbad::grey},
            {"salt", Rgbad::grey},
            {"sapphire", Rgbad::grey},
            {"silicon", Rgbad::grey},
            {"acetylene", {0.3, 0.3, 0.3, 1}},
            {"diesel", {0.3, 0.3, 0.3, 1}},
            {"propane", {0.3, 0.3, 0.3, 1}},
        };
        tq::ds::HashMap<String, Rgbad> colors;
        for (Entry const& entry : entries)
            colors.set(String(entry.name), entry.color);
        return colors;
    }();
    auto const* found = s_colors.findNode(type);
    return found ? found->value : Rgbad::grey;
}

extern "C" {

TQ_API bool complexIorInit(INode* node, void** data)
{
    ComplexIor* const record = tq::nodes::initRecord<ComplexIor>(node, data);
    return record && tq::nodes::bindTexture(node, record->texture) &&
           tq::nodes::bindInputs(node, record->type, record->dir, record->file, record->ext, record->data) &&
           tq::nodes::bindOutputs(node, record->outValue, record->outIorN, record->outIorK, record->outErcCols,
                                  record->outErc, record->outIrcCols, record->outIrc, record->outTCCols,
                                  record->outTC, record->outHaveTabulatedData);
}

TQ_API bool complexIorPrep(INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<ComplexIor*>(data);
    if (!tq::nodes::prepTexture(record->texture) ||
        !tq::nodes::prepInputs(record->type, record->dir, record->file, record->ext, record->data))
        return false;
    record->reset();
    return loadOptics(node, *record);
}

TQ_API bool complexIorEval(EvalCtx* ctx, void* out)
{
    ComplexIor const* const record = tq::nodes::evalRecord<ComplexIor>(ctx);
    if (!record)
        return false;
    ComplexIorData const& optics = record->optics;
    if (asks(ctx, record->outValue))
        return writeValue(out, optics.ior);
    if (asks(ctx, record->outIorN))
        return tq::nodes::answerPairs(out, optics.iorN);
    if (asks(ctx, record->outIorK))
        return tq::nodes::answerPairs(out, optics.iorK);
    if (asks(ctx, record->outHaveTabulatedData))
        return writeValue(out, optics.erc.valid && optics.irc.valid && optics.tc.valid);
    if (asks(ctx, record->outErcCols))
        return writeValue<unsigned long long>(out, optics.erc.numColumns);
    if (asks(ctx, record->outErc))
        return tq::nodes::answerPairs(out, optics.erc.points);
    if (asks(ctx, record->outIrcCols))
        return writeValue<unsigned long long>(out, optics.irc.numColumns);
    if (asks(ctx, record->outIrc))
        return tq::nodes::answerPairs(out, optics.irc.points);
    if (asks(ctx, record->outTCCols))
        return writeValue<unsigned long long>(out, optics.tc.numColumns);
    if (asks(ctx, record->outTC))
        return tq::nodes::answerPairs(out, optics.tc.points);
    return tq::quelt_sdk::evalTexture(ctx, out, record->texture, optics.color);
}

TQ_API bool complexIorFree(INode*, void** data)
{
    return tq::nodes::freeRecord<ComplexIor>(data);
}

} // extern "C"
