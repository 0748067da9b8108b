// The binary (crate) layer reader over one input's bytes, read into a fresh
// layer with a decode budget of 256 MiB, every value then read. Whatever the
// bytes: a refused file posts exactly one error and leaves the layer as it
// was; in an opened layer every spec has a known type, and each field either
// reads or fails that one read with exactly one error, the same each time.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/usd_layer_walk.h"

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/formats/usdc/sdf_usdc_file_format.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <memory>
#include <string>
#include <vector>

namespace quelt_fuzz::usdc {

namespace {

constexpr char kName[] = "usdc";
constexpr std::uint64_t kDecodeBudget = std::uint64_t(256) << 20;

using namespace tq::usd;

bool read(SdfLayer& layer, std::shared_ptr<std::vector<char> const> const& bytes)
{
    SdfUsdcReadOptions options;
    options.budget = std::make_shared<SdfDecodeBudget>(kDecodeBudget);
    return SdfUsdcFileFormat::ReadFromMemory(&layer, bytes, bytes->data(), bytes->size(), "fuzz.usdc", options);
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    UsdDiagnosticCount count;
    // An exactly sized copy, so a sanitizer sees any read past the bytes.
    auto const bytes = std::make_shared<std::vector<char> const>(data, data + size);

    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous("fuzz");
    bool const opened = read(*layer, bytes);
    QUELT_FUZZ_CHECK(kName, count.errors == (opened ? 0u : 1u));
    if (!opened) {
        QUELT_FUZZ_CHECK(kName, layer->GetData().GetSpecCount() == 1);
    } else {
        std::size_t specs = 0;
        layer->Traverse(SdfPath::AbsoluteRootPath(), [&](SdfPath const& path) {
            ++specs;
            QUELT_FUZZ_CHECK(kName, layer->GetSpecType(path) != SdfSpecTypeUnknown);
            for (TfToken const& field : layer->ListFields(path)) {
                std::size_t const before = count.errors;
                bool const empty = layer->GetField(path, field).IsEmpty();
                QUELT_FUZZ_CHECK(kName, count.errors == before + (empty ? 1u : 0u));
                // A second read gives what the first did, from the kept value.
                QUELT_FUZZ_CHECK(kName, layer->GetField(path, field).IsEmpty() == empty);
            }
        });
        QUELT_FUZZ_CHECK(kName, specs == layer->GetData().GetSpecCount());
        SdfLayerRefPtr const again = SdfLayer::CreateAnonymous("again");
        QUELT_FUZZ_CHECK(kName, read(*again, bytes));
        QUELT_FUZZ_CHECK(kName, again->GetData().GetSpecCount() == layer->GetData().GetSpecCount());
    }
    return 0;
}

} // namespace quelt_fuzz::usdc
