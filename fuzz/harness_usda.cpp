// The usda text reader over one input's bytes, read into a fresh layer.
// Whatever the bytes, the reader posts exactly one error when it refuses the
// text and none when it opens it, a refused text leaves the layer as it was,
// and an opened layer holds every spec's parent, holds the fields it lists,
// and reads the same a second time.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/usd_layer_walk.h"

#include "usd/sdk/sdf/sdf_layer.h"

#include <string>

namespace quelt_fuzz::usda {

namespace {

constexpr char kName[] = "usda";

} // namespace

using namespace tq::usd;

int fuzzOne(uint8_t const* data, size_t size)
{
    UsdDiagnosticCount count;
    std::string const text(reinterpret_cast<char const*>(data), size);

    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous("fuzz");
    bool const opened = layer->ImportFromString(text);
    QUELT_FUZZ_CHECK(kName, count.errors == (opened ? 0u : 1u));
    if (!opened) {
        QUELT_FUZZ_CHECK(kName, layer->GetData().GetSpecCount() == 1);
    } else {
        std::size_t const fields = walkUsdLayer(kName, *layer);
        SdfLayerRefPtr const again = SdfLayer::CreateAnonymous("again");
        QUELT_FUZZ_CHECK(kName, again->ImportFromString(text));
        QUELT_FUZZ_CHECK(kName, again->GetData().GetSpecCount() == layer->GetData().GetSpecCount());
        QUELT_FUZZ_CHECK(kName, walkUsdLayer(kName, *again) == fields);
    }
    return 0;
}

} // namespace quelt_fuzz::usda
