#pragma once

// The file access Assimp gets during an import: regular files inside the
// model's own folder, read only, each at most 2 GiB. A model names the files
// it needs (materials, buffers, textures) by paths of its own choosing; a
// shared model must not read what lies beside it on the machine, such as
// "../../.ssh/id_rsa" or "/etc/passwd", into a scene, nor hand a device or a
// fifo to a reader. Material libraries (".mtl") are the exception, as
// textures are (only regular image files count for those): their names are
// followed wherever they lead, since models share them from other folders,
// and each such file read from outside is said in one line. Anything else is
// refused, said once for each file.

#include "quelt_sdk/import/assimp_bridge.h"

#include <cstdint>
#include <set>
#include <string>

namespace tq::quelt_sdk {

class ConfinedIOSystem : public Assimp::IOSystem {
public:
    // The largest file a model may bring.
    static constexpr std::uint64_t maxFileBytes = 2ull << 30;

    // folder: the model's folder; relative names are taken inside it, never
    // in the working directory.
    explicit ConfinedIOSystem(std::string const& folder);

    bool Exists(char const* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(char const* file, char const* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

    // The canonical folder, empty when the folder did not resolve (then
    // nothing is allowed).
    std::string const& folder() const noexcept { return m_folder; }

private:
    enum class Verdict { allowed, missing, refused };
    // The canonical path of an allowed file; for a refused one, why.
    Verdict check(char const* file, std::string& canonical, std::string& why) const;

    // Says a refusal, or a read from outside the folder, once per file.
    void sayOnce(std::string const& canonical, std::string const& text) const;

    std::string m_folder;
    mutable std::set<std::string> m_said;
};

// The one line that says a file the model names is read from outside its
// folder.
void sayReadFromOutside(std::string const& canonical, std::string const& folder);
// Whether the canonical path lies inside the canonical folder.
bool insideFolder(std::string const& canonical, std::string const& folder);

} // namespace tq::quelt_sdk
