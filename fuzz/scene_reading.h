#pragma once

// What the two scene-file harnesses share: a fresh scene holding the core
// node types, a file read into it through the scene's own read, and the
// checks on the result.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tq::quelt_sdk::interfaces {
class IScene;
}

namespace quelt_fuzz {

// A new scene holding the core node types and nothing else, with no
// reference yet: the caller's handle takes the first.
tq::quelt_sdk::interfaces::IScene* coreSceneCopy(char const* harness);

// Writes prefix and the bytes to a file of the given name in a fresh folder
// and reads it into a fresh scene. A failed read must log why and leave the
// scene as it was; a successful one must leave the scene whole enough to be
// written out again. A plain scene file is only read: the folder must hold
// it alone afterwards. An archive unpacks beside itself: everything it makes
// must stay inside the folder, with no link among it, and the archive must
// still be there.
enum class Reading { plainFile, archive };
void readSceneFile(char const* harness, char const* fileName, std::string const& prefix, uint8_t const* data,
                   size_t size, Reading reading = Reading::plainFile);

} // namespace quelt_fuzz
