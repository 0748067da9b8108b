#pragma once

// Folders a read unpacks files into that a scene's nodes go on reading once
// the read is over (the textures of a usdz archive). The scene keeps them
// while it lives; they go, with everything in them, when the scene goes.
// A process does not reliably run its exit handlers (a host may end with
// _Exit), so the scene's end is what removes them; the folders of scenes
// still alive at a normal exit are removed then.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk::interfaces {
class IScene;
}

namespace tq::quelt_sdk {

// The folder now belongs to the scene. A null scene leaves it to the exit.
void keepFolderWithScene(interfaces::IScene const* scene, String folder);
// The folders of `from` belong to `to` from now on (an import reads into a
// scene of its own and copies the nodes over).
void handFoldersOver(interfaces::IScene const* from, interfaces::IScene const* to);
// Removes the scene's folders; called as the scene ends.
void removeFoldersOfScene(interfaces::IScene const* scene);

} // namespace tq::quelt_sdk
