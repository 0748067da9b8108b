// The member files of a PBR texture set, for the resource lists: the set is
// resolved from the one file a "pbr" node names, without the node, so its
// overrides play no part.

#include "quelt_sdk/scene/resources/resources.h"

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"

namespace tq::quelt_sdk::impl {

StringVector pbrTextureSetFiles(String path)
{
    PbrTextureSet set;
    set.resolve(path, Node());
    return set.resolvedPaths();
}

} // namespace tq::quelt_sdk::impl
