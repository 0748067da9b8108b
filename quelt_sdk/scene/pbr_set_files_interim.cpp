// Stand-in for the texture-set look-ups of the resource lists and of the
// pbr-to-principled conversion until the PBR texture set lands. It
// recognises no set: a "pbr" node contributes only the file it names itself
// to the resource lists, and converting a "pbr" material to a principled or
// uber one builds no texture node (the conversion finds no channel file and
// leaves the new material as the input transfer made it).

#include "quelt_sdk/scene/pbr_convert.h"
#include "quelt_sdk/scene/resources.h"

namespace tq::quelt_sdk::impl {

StringVector pbrTextureSetFiles(String)
{
    return StringVector();
}

PbrChannelFiles pbrChannelFiles(String)
{
    return PbrChannelFiles();
}

} // namespace tq::quelt_sdk::impl
