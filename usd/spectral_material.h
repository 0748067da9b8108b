#pragma once

// Preview surfaces described by tabulated spectra in the "kx:" attributes of
// an outside spectral-material schema: a spectrum (us), the two parts of a
// complex index of refraction (rcs for N, acs for K) and the three grids of
// a thin film (erc, irc, tc). Reading turns the tables into point lists and
// reports every malformed one; building turns a conductor or dielectric
// into its native material node and the spectral nodes that feed it.

#include "core/containers/tq_vector.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "usd/preview_surface.h"
#include "usd/usd_api.h"

#include <cstdint>
#include <optional>

namespace tq::quelt_sdk {

class ImporterUsd;

enum class SpectralKind { Dielectric, Conductor };

// One converted table: (wavelength in nanometres, value) points in the order
// the schema stores them. present holds exactly when the table passed its
// checks, and then there are at least five points; an absent table has none.
struct SpectralSamples {
    ds::Vector<math::Vec2d> points;
    bool present = false;
};

// The spectral tables of one preview surface.
struct SpectralMaterialData {
    SpectralKind kind = SpectralKind::Dielectric;
    // "kx:ior", handed on to the nodes; also the N of a surface without rcs.
    float ior = 1.5251f;
    SpectralSamples us;
    SpectralSamples n;
    SpectralSamples k;
    SpectralSamples erc;
    SpectralSamples irc;
    SpectralSamples tc;
    // The "num_columns" attributes as authored, whatever became of their
    // tables: the grids' shape travels beside their points.
    std::int32_t ercColumns = 0;
    std::int32_t ircColumns = 0;
    std::int32_t tcColumns = 0;
};

// The spectral tables of the shader prim at the time, or nothing when its
// "kx:type" names neither a dielectric nor a conductor; no other "kx:"
// attribute is read then, and nothing is logged. Each malformed table is
// reported as an error and left absent; the others are unaffected, except
// that N and K are kept or dropped together.
std::optional<SpectralMaterialData> readSpectralMaterialData(usd::UsdPrim prim, usd::UsdTimeCode time);

// The "conductor" or "dielectric" node of the data's kind, named baseName
// and shown as displayName, with its "spectrum" and "complexIor" nodes and,
// for a dielectric with all three grids, its thin film. A conductor takes
// the surface's colour and roughness, a dielectric the system's dispersion
// and Abbe number. The node returned is the shader's whole material: no
// other material step applies to it.
Node makeSpectralMaterial(ImporterUsd& importer, SpectralMaterialData const& data, PreviewSurfaceInputs const& in,
                          QueltAttributes const& quelt, String const& baseName, String const& displayName);

} // namespace tq::quelt_sdk
