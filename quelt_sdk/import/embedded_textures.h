#pragma once

// Textures a model file carries inside itself (FBX media, packed images):
// each is written once to a file of the per-user "embedded" folder named by
// its content, so a file texture, the image cache, a saved scene and a scene
// archive treat it as any other image file.

#include "core/text/tq_string.h"

struct aiTexture;

namespace tq::quelt_sdk {

// The canonical path of the texture's file, written when it is not there
// yet; empty, with the reason in why, when it cannot be.
String embeddedTextureFile(aiTexture const& texture, String& why);

} // namespace tq::quelt_sdk
