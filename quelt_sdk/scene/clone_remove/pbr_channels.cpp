// The channel files of a PBR texture set for the pbr-to-principled
// conversion: the set is resolved from the one file a "pbr" node names,
// without the node, so its overrides play no part.

#include "quelt_sdk/scene/clone_remove/pbr_convert.h"

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"

namespace tq::quelt_sdk::impl {

PbrChannelFiles pbrChannelFiles(String path)
{
    PbrTextureSet set;
    PbrChannelFiles files;
    files.resolved = set.resolve(path, quelt_sdk::Node());
    files.opacity = set.opacity();
    files.color = set.color();
    files.roughness = set.roughness();
    files.metallic = set.metallic();
    files.specular = set.specular();
    files.glossiness = set.glossiness();
    files.aniso = set.aniso();
    files.anisoRotation = set.anisoRotation();
    files.bump = set.bump();
    files.normal = set.normal();
    files.displacement = set.displacement();
    files.scattering = set.scattering();
    files.ao = set.ao();
    return files;
}

} // namespace tq::quelt_sdk::impl
