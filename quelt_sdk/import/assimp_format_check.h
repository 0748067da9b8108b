#pragma once

// Which of Assimp's readers would take a file, found the way Assimp finds
// it, so that a reader known to misbehave on damaged input is never handed
// one. Assimp chooses by the name's extension and, where no reader claims
// it (a reference may name any file), by the first reader in its own order
// that recognises the content: a file of a few bytes can so reach any of
// its readers.

#include <string>

namespace tq::quelt_sdk {

// The name of the Assimp reader that would read the file at `canonical`
// (its description's name, "Open Game Engine Exchange" say); empty when
// none would.
std::string assimpReaderFor(std::string const& canonical);

// Why the file is not given to Assimp because of the reader that would
// take it; empty when nothing stands against it.
std::string assimpReaderProblem(std::string const& canonical);

} // namespace tq::quelt_sdk
