/*
 * Pairs the fuzzOne of each harness namespace with its name in one constant table, which callers
 * get as a read-only view to loop over or search by name.
 */
#include "fuzz/harnesses.h"

namespace quelt_fuzz {

std::span<Harness const> harnesses()
{
    // Static because the returned span owns nothing: it points at these rows, which would be gone
    // after the return if the array were a local one.
    static Harness const table[] = {
        {"qnd", &qnd::fuzzOne},     {"zip", &zip::fuzzOne}, {"values", &values::fuzzOne},
        {"blocks", &blocks::fuzzOne}, {"qsa", &qsa::fuzzOne}, {"qsx", &qsx::fuzzOne},
        {"qsz", &qsz::fuzzOne},     {"qsi", &qsi::fuzzOne},   {"image", &image::fuzzOne},
        {"libinfo", &libinfo::fuzzOne}, {"colour", &colour::fuzzOne}, {"devswitch", &devswitch::fuzzOne},
        {"svg", &svg::fuzzOne},     {"ior", &ior::fuzzOne},   {"spd", &spd::fuzzOne},
        {"ies", &ies::fuzzOne},     {"ldt", &ldt::fuzzOne},   {"usda", &usda::fuzzOne},
        {"model", &model::fuzzOne},
        {"usdc", &usdc::fuzzOne},
        {"usdz", &usdz::fuzzOne},
        {"usd_stage", &usd_stage::fuzzOne},
        {"usd_schemas", &usd_schemas::fuzzOne},
        {"usd_qsa", &usd_qsa::fuzzOne},
        {"usd_lights", &usd_lights::fuzzOne},
        {"usd_mesh", &usd_mesh::fuzzOne},
        {"usd_import", &usd_import::fuzzOne},
        {"usd_shapes", &usd_shapes::fuzzOne},
        {"usd_walk", &usd_walk::fuzzOne},
        {"usd_spectral", &usd_spectral::fuzzOne},
        {"usd_materials", &usd_materials::fuzzOne},
    };
    // The span takes its length from the array's type, so adding a row needs no count updated.
    return table;
}

} // namespace quelt_fuzz
