// Stand-in for reading a PBR texture set's channel files until the texture
// set lands. It recognises no set and resolves no channel, so converting a
// "pbr" material to a principled or uber one builds no texture node: the new
// material keeps what the input transfer gave it.

#include "quelt_sdk/scene/pbr_convert.h"

namespace tq::quelt_sdk::impl {

PbrChannelFiles pbrChannelFiles(String)
{
    return PbrChannelFiles();
}

} // namespace tq::quelt_sdk::impl
