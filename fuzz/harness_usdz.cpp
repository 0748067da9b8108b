// Package bytes, written as a .usdz into a fresh folder, opened as a layer
// and composed into its layer stack, every layer of which is walked; the
// readers decode at most 256 MiB of any one entry meanwhile. Whatever the
// bytes: a package that does not open says so in an error, an opened one
// heads its stack, every offset is finite, nothing is written anywhere, and
// a second open of the same file gives the layer still held.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/usd_layer_walk.h"
#include "fuzz/usd_stage_input.h"

#include "usd/sdk/ar/ar_package_reader.h"
#include "usd/sdk/pcp/pcp_layer_stack.h"
#include "usd/sdk/sdf/sdf_layer.h"

#include <cmath>
#include <string>

namespace quelt_fuzz::usdz {

namespace {

constexpr char kName[] = "usdz";
constexpr char kFile[] = "in.usdz";
constexpr std::uint64_t kDecodeBudget = std::uint64_t(256) << 20;

} // namespace

using namespace tq::usd;

int fuzzOne(uint8_t const* data, size_t size)
{
    UsdDiagnosticCount count;
    AssetSizeLimit const budget(kDecodeBudget);
    // Each input is a new file, maybe at the path of the one before.
    ArClearPackageCache();
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + kFile;
    putFile(path, data, size);
    {
        SdfLayerRefPtr const root = SdfLayer::FindOrOpen(path);
        QUELT_FUZZ_CHECK(kName, root || count.errors > 0);
        if (root) {
            PcpLayerStack const stack(root);
            QUELT_FUZZ_CHECK(kName, !stack.GetLayers().empty() && stack.GetLayers().front() == root);
            QUELT_FUZZ_CHECK(kName, stack.GetLayers().size() <= kPcpMaxLayers);
            for (std::size_t i = 0; i < stack.GetLayers().size(); ++i) {
                QUELT_FUZZ_CHECK(kName, stack.GetLayers()[i] != nullptr);
                walkUsdLayer(kName, *stack.GetLayers()[i]);
                if (SdfLayerOffset const* offset = stack.GetLayerOffsetForLayer(i))
                    QUELT_FUZZ_CHECK(kName, std::isfinite(offset->GetOffset()) && std::isfinite(offset->GetScale()));
            }
            QUELT_FUZZ_CHECK(kName, SdfLayer::FindOrOpen(path) == root);
        }
    }
    QUELT_FUZZ_CHECK(kName, onlyInput(folder, kFile));
    return 0;
}

} // namespace quelt_fuzz::usdz
