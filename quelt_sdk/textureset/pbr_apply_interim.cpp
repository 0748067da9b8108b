// Stand-in for applying a texture set to a material: it builds no texture
// network and records no overrides yet. It refuses every material with an
// error, so a caller never takes the material for textured.

#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk::impl {

bool PbrTextureSet::applyTo(interfaces::INode* material, bool) const
{
    if (!material)
        return false;
    logError("Applying a PBR texture set to a material is not available yet.");
    return false;
}

} // namespace tq::quelt_sdk::impl
