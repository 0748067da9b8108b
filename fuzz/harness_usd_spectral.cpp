// The "kx:" spectral tables of the prims of a usda stage (up to a cap), read
// and, for a conductor or dielectric, built into its nodes. Whatever the
// bytes: a present table holds at least five points and an absent one none,
// a present grid holds whole rows, the material node is of the kind read,
// and the stage file is only read.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "usd/importer_usd.h"
#include "usd/importer_usd_util.h"
#include "usd/spectral_material.h"

#include <cstddef>
#include <optional>
#include <string>

namespace quelt_fuzz::usd_spectral {

namespace {

constexpr char kName[] = "usd_spectral";
// Each spectral prim makes up to six nodes and copies its tables into them.
constexpr std::size_t kMaxPrims = 64;
constexpr std::size_t kMinPoints = 5;

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;
using tq::quelt_sdk::SpectralKind;
using tq::quelt_sdk::SpectralMaterialData;
using tq::quelt_sdk::SpectralSamples;

bool wellFormed(SpectralSamples const& samples)
{
    return samples.present ? samples.points.size() >= kMinPoints : samples.points.size() == 0;
}

bool wholeRows(SpectralSamples const& grid, std::int32_t columns)
{
    return !grid.present || (columns > 0 && grid.points.size() % static_cast<std::uint64_t>(columns) == 0);
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    InputStage const input = openInputStage(data, size);
    if (!input.stage)
        return 0;

    Scene const defs(coreSceneCopy(kName));
    Scene scene = defs.clone();
    Node root;
    ImporterUsd importer(String(input.path.c_str()), scene, root, nullptr, false);
    for (tq::usd::UsdPrim const& prim : firstPrims(input.stage, kMaxPrims)) {
        std::optional<SpectralMaterialData> const tables =
            tq::quelt_sdk::readSpectralMaterialData(prim, importer.timeCode);
        if (!tables)
            continue;
        for (SpectralSamples const* s : {&tables->us, &tables->n, &tables->k, &tables->erc, &tables->irc, &tables->tc})
            QUELT_FUZZ_CHECK(kName, wellFormed(*s));
        QUELT_FUZZ_CHECK(kName, tables->n.present == tables->k.present);
        QUELT_FUZZ_CHECK(kName, wholeRows(tables->erc, tables->ercColumns));
        QUELT_FUZZ_CHECK(kName, wholeRows(tables->irc, tables->ircColumns));
        QUELT_FUZZ_CHECK(kName, wholeRows(tables->tc, tables->tcColumns));

        String const base = tq::quelt_sdk::getPrimPath(String(), prim).toSimpleCID(String("unnamed"));
        Node const material = tq::quelt_sdk::makeSpectralMaterial(importer, *tables, {}, {}, base,
                                                                  tq::quelt_sdk::primDisplayName(prim));
        char const* const type = tables->kind == SpectralKind::Conductor ? "conductor" : "dielectric";
        QUELT_FUZZ_CHECK(kName, material && material.type() == type && scene.findNode(material.id()) == material);
    }
    QUELT_FUZZ_CHECK(kName, onlyInput(input.folder, kInputStageFile));
    return 0;
}

} // namespace quelt_fuzz::usd_spectral
