#pragma once

// A folder made for one operation alone: a new name no other process can
// predict or take (mkdtemp), readable by this user only, removed with
// everything in it when the object goes. Archive writes build their scene
// file in one, archive reads unpack into one before the files take their
// places.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

class PrivateDir {
public:
    // A new folder inside parent whose name starts with prefix. ok() tells
    // whether it was made; the reason of a failure goes to the log.
    PrivateDir(String parent, char const* prefix);
    ~PrivateDir();
    PrivateDir(PrivateDir const&) = delete;
    PrivateDir& operator=(PrivateDir const&) = delete;

    bool ok() const { return !m_path.isEmpty(); }
    // The folder's canonical path; empty when it could not be made.
    String path() const { return m_path; }

private:
    String m_path;
};

} // namespace tq::quelt_sdk::impl
