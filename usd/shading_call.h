#pragma once

// What one call of the network translation hands its branches: the prims it
// was given, the shader it translates, and the names every node made for
// that shader takes. The base name is the shader prim's node path, so every
// node of one shader shares its stem; the display name is the material's,
// so every node of a material's network shows that material's name.

#include "core/text/tq_string.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

struct ShadingCall {
    usd::UsdPrim material;
    usd::UsdPrim parent;
    usd::UsdShadeConnectableAPI& shader;
    usd::UsdPrim prim;
    // The name of the input the shader was reached through; "" from the
    // material reader.
    String input;
    String baseName;
    String displayName;
};

} // namespace tq::quelt_sdk
