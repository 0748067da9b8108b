#pragma once

// The "pbr" smart material: a PBR texture set (one image per channel, in a
// folder or a zip archive) named by any one of its files, turned at Prep into
// a hidden network of texture, bump, normal, material, layer and blend nodes
// whose root blend "outNode" names.
//
// The node data keeps only what one Prep hands the next and Eval answers
// from: the bound path inputs and outputs, the root's id, the set's path,
// the channels' override strings and the texture set itself.

#include "core/system/tq_path.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "nodes/core/records.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk {
class PbrTextureSet;
}

namespace tq::nodes {

// The channels in the order every list of them follows: the overrides'
// children, the path outputs and the texture set's accessors.
enum PbrChannel : unsigned {
    PbrOpacity,
    PbrColor,
    PbrRoughness,
    PbrMetallic,
    PbrSpecular,
    PbrGlossiness,
    PbrAniso,
    PbrAnisoRotation,
    PbrBump,
    PbrNormal,
    PbrDisplacement,
    PbrEmission,
    PbrScattering,
    PbrAo,
    kPbrChannelCount
};

// The channel's child of "overrides" ("opacity", ..., "ao").
char const* pbrChannelName(unsigned channel);

// The resolved file of a channel in the set; empty for no set.
String pbrChannelPath(quelt_sdk::PbrTextureSet const* set, unsigned channel);

struct Pbr {
    Pbr();
    ~Pbr();
    Pbr(Pbr const&) = delete;
    Pbr& operator=(Pbr const&) = delete;

    // Empties the root id, the set's path and the override strings and
    // drops the texture set; with `create` a fresh, unresolved one is owned.
    // The binding records stay.
    void init(bool create);

    InputInfo<String> dir{String("dir")};
    InputInfo<String> file{String("file")};
    InputInfo<String> ext{String("ext")};

    OutputInfo outNode{String("outNode")};
    OutputInfo outColor{String("outColor")};
    OutputInfo outDir{String("outDir")};
    OutputInfo outFile{String("outFile")};
    OutputInfo outExt{String("outExt")};
    OutputInfo outPath{String("outPath")};
    OutputInfo outSummary{String("outSummary")};
    // "outOpacityPath" ... "outAoPath", in the channel order.
    OutputInfo channelPaths[kPbrChannelCount];

    String rootNodeId;
    Path pbrPath;
    String overrideStrings[kPbrChannelCount];
    quelt_sdk::PbrTextureSet* textureSet = nullptr;
};

} // namespace tq::nodes

extern "C" {
TQ_API bool pbrInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool pbrChanged(tq::quelt_sdk::interfaces::IInput* input);
TQ_API bool pbrPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool pbrEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool pbrFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
