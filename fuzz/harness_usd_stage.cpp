// A small set of text layers composed as a stage. The input is cut at lines
// that read "----" into up to four layers, written as a.usda to d.usda into
// a fresh folder, so that they may sublayer, reference and pay load each
// other; the stage opens from a.usda with a decode budget of 256 MiB and a
// composition bound of 20,000 prim index nodes and sites, and every prim,
// property, value and target is walked. Whatever the bytes: Open either
// gives a stage or says why in an error, nothing hangs (cycles and deep
// chains of arcs are cut, arcs that multiply prims are bounded), every prim
// is found again at its path, its children are its own, every value read is
// held, loading everything after unloading it succeeds, and nothing is
// written anywhere.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/usd_layer_walk.h"

#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_relationship.h"
#include "usd/sdk/usd/usd_stage.h"

#include <string>
#include <string_view>
#include <vector>

namespace quelt_fuzz::usd_stage {

namespace {

constexpr char kName[] = "usd_stage";
constexpr std::uint64_t kDecodeBudget = std::uint64_t(256) << 20;
// Low enough that a stage whose arcs multiply past it is refused in a
// second or two of an instrumented build, far above what a few kilobytes
// of text compose without such arcs.
constexpr std::size_t kCompositionBound = 20000;
constexpr std::size_t kMaxLayers = 4;
constexpr std::string_view kMarker = "----";
// Prims walked per input: a text of a few kilobytes composes far fewer.
constexpr std::size_t kMaxPrims = 100000;

using namespace tq::usd;

std::vector<std::string> splitLayers(std::string_view text)
{
    std::vector<std::string> layers(1);
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view const line = text.substr(begin, end - begin);
        if (line == kMarker && layers.size() < kMaxLayers)
            layers.emplace_back();
        else
            layers.back().append(line).append(end < text.size() ? "\n" : "");
        begin = end + 1;
    }
    return layers;
}

void walk(UsdStageRefPtr const& stage, UsdPrim const& prim, std::size_t& prims)
{
    if (++prims > kMaxPrims)
        return;
    QUELT_FUZZ_CHECK(kName, prim.IsValid());
    QUELT_FUZZ_CHECK(kName, stage->GetPrimAtPath(prim.GetPath()) == prim);
    for (UsdProperty const& property : prim.GetProperties()) {
        QUELT_FUZZ_CHECK(kName, property.GetPrim() == prim);
        if (prim.HasRelationship(property.GetName())) {
            SdfPathVector targets;
            QUELT_FUZZ_CHECK(kName, prim.GetRelationship(property.GetName()).GetTargets(&targets));
            for (SdfPath const& target : targets)
                QUELT_FUZZ_CHECK(kName, target.IsAbsolutePath());
            prim.GetRelationship(property.GetName()).GetForwardedTargets(&targets);
            continue;
        }
        UsdAttribute const attribute = prim.GetAttribute(property.GetName());
        QUELT_FUZZ_CHECK(kName, attribute.IsValid());
        for (UsdTimeCode time : {UsdTimeCode::Default(), UsdTimeCode::EarliestTime(), UsdTimeCode(1.5)}) {
            VtValue value;
            if (attribute.Get(&value, time))
                QUELT_FUZZ_CHECK(kName, !value.IsEmpty());
        }
        std::vector<double> times;
        attribute.GetTimeSamples(&times);
        SdfPathVector sources;
        attribute.GetConnections(&sources);
        attribute.GetTypeName();
    }
    prim.GetCustomData();
    for (UsdPrim const& child : prim.GetAllChildren()) {
        QUELT_FUZZ_CHECK(kName, child.GetParent() == prim);
        walk(stage, child, prims);
    }
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    UsdDiagnosticCount count;
    std::string const folder = freshFolder();
    std::vector<std::string> const layers =
        splitLayers(std::string_view(reinterpret_cast<char const*>(data), size));
    std::vector<std::string> files;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        files.push_back(std::string(1, static_cast<char>('a' + i)) + ".usda");
        putFile(folder + "/" + files.back(), reinterpret_cast<uint8_t const*>(layers[i].data()), layers[i].size());
    }
    {
        UsdStageRefPtr const stage =
            UsdStage::Open(folder + "/a.usda", UsdStage::LoadAll, kDecodeBudget, kCompositionBound);
        QUELT_FUZZ_CHECK(kName, stage || count.errors > 0);
        if (stage) {
            std::size_t prims = 0;
            walk(stage, stage->GetPseudoRoot(), prims);
            stage->GetDefaultPrim();
            stage->Unload();
            QUELT_FUZZ_CHECK(kName, stage->GetPseudoRoot().IsValid());
            // All loaded again is what the opening composed, within the
            // bound that held it.
            QUELT_FUZZ_CHECK(kName, stage->Load());
        }
    }
    QUELT_FUZZ_CHECK(kName, onlyInputs(folder, files));
    return 0;
}

} // namespace quelt_fuzz::usd_stage
