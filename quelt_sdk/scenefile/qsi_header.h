#pragma once

// The header of a qsi render-state file, and the decision whether a render
// pass may resume from that state. The film writes the file and reads what
// follows the header; this is the one reader of the header itself, shared by
// the scene's resume question, the scene writer and the solvers.

#include "core/containers/tq_vector.h"
#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt_sdk {

struct QsiHeader {
    char fileId[3] = {0, 0, 0};
    unsigned long long version = 0;
    unsigned long long sceneHash = 0;
    unsigned long long iterations = 0;
    uint32_t previewXRes = 0;
    uint32_t previewYRes = 0;
    ds::Vector<unsigned char> preview; // 3 bytes a pixel
    uint32_t xRes = 0;
    uint32_t yRes = 0;
    float samplingFactor = 0.0f;
    float sharpness = 0.0f;
    uint32_t flags = 0;
    uint32_t numHosts = 0;           // version 5 and later
    unsigned long long idSolver = 0; // version 6 and later; 0: no beauty pass

    // Fills the header from the file at path, opened through `file`; on
    // success the file stays open just after the header, so the caller reads
    // on. Never logs: the reason of a failure goes to `error` when given.
    bool read(String path, File file, String* error);
    // The same with a file of its own, closed when the call ends.
    bool read(String path, String* error);

    // Whether a render of `pass`, in a scene whose hash is now `sceneHash`,
    // may continue from the state this header describes.
    bool canResume(Node pass, unsigned long long sceneHash) const;
    static bool canResumeQsi(String path, Node pass, unsigned long long sceneHash);
};

// The oldest state-file version that can be resumed from; older headers are
// still read (from version 4 on) so tools can show them.
inline constexpr unsigned long long kQsiResumableVersion = 7;

} // namespace tq::quelt_sdk
