#pragma once

// The disk files a scene's input-path nodes name, as one list without
// repeats: found files by their canonical path, missing ones (when asked for)
// by the normalized path their node gives. The scene's resource operations
// and the archive writer take their lists from here.

#include "core/containers/tq_vector.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::impl {

// referencedOnly: only the nodes the current state depends on (ignored
// without a world node); includeMissing: list missing files too;
// missingOnly: list missing files only.
StringVector listResources(interfaces::IScene* scene, bool referencedOnly, bool includeMissing, bool missingOnly);

// One entry of the same list with the node that brought it in (lent; for a
// texture set's other files, the "pbr" node).
struct ResourceFile {
    String path;
    interfaces::INode* node = nullptr;
};
ds::Vector<ResourceFile> listResourceFiles(interfaces::IScene* scene, bool referencedOnly, bool includeMissing,
                                           bool missingOnly);

// The member files of the PBR texture set that the file at path belongs to,
// in channel order; empty when the file belongs to no set that resolves.
StringVector pbrTextureSetFiles(String path);

} // namespace tq::quelt_sdk::impl
