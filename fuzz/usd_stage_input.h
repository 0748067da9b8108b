#pragma once

// What the harnesses of the USD importer's readers share: the input written
// as a usda file of a fresh folder and opened as a stage (diagnostics
// quieted), and the first prims of that stage breadth first, so that a
// reader's cost per input stays bounded whatever the stage holds.

#include "fuzz/fuzz_support.h"

#include "usd/sdk/ar/ar_filesystem.h"
#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_stage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quelt_fuzz {

// The readers' limit on the size of any one asset, lowered while it lives.
class AssetSizeLimit {
public:
    explicit AssetSizeLimit(std::uint64_t bytes) : previous_(tq::usd::ArSetAssetSizeLimit(bytes)) {}
    ~AssetSizeLimit() { tq::usd::ArSetAssetSizeLimit(previous_); }
    AssetSizeLimit(AssetSizeLimit const&) = delete;
    AssetSizeLimit& operator=(AssetSizeLimit const&) = delete;

private:
    std::uint64_t previous_;
};

// The input as the file kInputStageFile of a fresh folder, and its stage
// (null when it does not open).
inline constexpr char kInputStageFile[] = "stage.usda";

struct InputStage {
    std::string folder;
    std::string path;
    tq::usd::UsdStageRefPtr stage;
};

inline InputStage openInputStage(uint8_t const* data, size_t size)
{
    tq::usd::TfDiagnosticMgr::GetInstance().SetQuiet(true);
    InputStage input;
    input.folder = freshFolder();
    input.path = input.folder + "/" + kInputStageFile;
    putFile(input.path, data, size);
    input.stage = tq::usd::UsdStage::Open(input.path);
    return input;
}

// Up to maxPrims prims from the pseudo-root on, breadth first, whatever
// their flags.
inline std::vector<tq::usd::UsdPrim> firstPrims(tq::usd::UsdStageRefPtr const& stage, std::size_t maxPrims)
{
    std::vector<tq::usd::UsdPrim> prims{stage->GetPseudoRoot()};
    for (std::size_t next = 0; next < prims.size() && prims.size() < maxPrims; ++next)
        for (tq::usd::UsdPrim const& child : prims[next].GetAllChildren())
            if (prims.size() < maxPrims)
                prims.push_back(child);
    return prims;
}

} // namespace quelt_fuzz
