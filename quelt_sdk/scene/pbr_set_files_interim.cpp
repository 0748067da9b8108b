// Stand-in for the texture-set lookup of the resource lists until the PBR
// texture set lands. It recognises no set, so a "pbr" node contributes only
// the file it names itself; the set's other channel files are not listed yet.

#include "quelt_sdk/scene/resources.h"

namespace tq::quelt_sdk::impl {

StringVector pbrTextureSetFiles(String)
{
    return StringVector();
}

} // namespace tq::quelt_sdk::impl
