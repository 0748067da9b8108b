#pragma once

// Scene archives (qsz): a zip holding the scene as a qsx command stream at its
// top level, named after the archive, and the files its input-path nodes use
// under "res/". Writing builds the scene file in a private folder with every
// input-path node's "dir" blank, so the archived scene names its files by
// name alone; reading unpacks the archive beside itself and lets input-path
// resolution find the files there.
//
// What a read unpacks stays beside the archive on purpose: the scene's
// input paths are resolved to those files, the render reads its textures
// from them after the read has returned, and a read into an empty scene
// writes the upgraded scene back over the unpacked ".qsx". The private
// folders of both directions (the write's scene file, the read's first
// unpacking) are removed before the call returns.
//
// An archive comes from elsewhere: one whose entries state sizes or
// compression ratios past the zip layer's limits (tq::fs::ZipLimits), one
// entry at a time or all of them together, is refused whole before anything
// is unpacked, with an error naming the entry or the archive's totals.
//
// Nothing an archive holds ever replaces a different file: a name already
// taken (inside the archive when writing, beside it when reading) gets a
// unique one, and the nodes that use the file are pointed at that name.

#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_vector.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/scenefile/read_write/private_dir.h"

#include <memory>

namespace tq::quelt_sdk {
class SceneProgress;
} // namespace tq::quelt_sdk

namespace tq::quelt_sdk::impl {

class Scene;

// Runs the archive part of one scene write, in the order of its members.
class QszPacking {
public:
    QszPacking(Scene& scene, String archive);
    ~QszPacking();
    QszPacking(QszPacking const&) = delete;
    QszPacking& operator=(QszPacking const&) = delete;

    // Makes the private folder. False, logged, when it cannot be made.
    bool begin();
    // The file the scene is written to: the archive's name with ".qsx" in the
    // private folder.
    String sceneFile() const { return m_sceneFile; }
    // The archive being saved.
    String archive() const { return m_archive; }
    // Once the scene file is open: chooses the files to pack and makes the
    // input-path nodes name them as the archive will hold them.
    void prepare();
    // Gives every input-path node its own path back.
    void restore();
    // Writes the archive from the scene file and the chosen files.
    bool pack();

private:
    struct Saved {
        interfaces::INode* node;
        String dir;
        String file;
        bool renamed;
    };

    Scene& m_scene;
    String m_archive;
    String m_stem;
    std::unique_ptr<PrivateDir> m_dir;
    String m_sceneFile;
    StringVector m_files;
    ds::HashMap<String, String> m_renamed; // canonical path -> stem in the archive
    ds::Vector<Saved> m_saved;
};

// The files of one expanded archive: each entry's name (as stored, with "/"
// separators) and the path it was placed at.
struct QszExpansion {
    String folder; // the archive's folder
    String scene;  // the scene file to read
    struct Entry {
        String name;
        String placed;
    };
    ds::Vector<Entry> entries;
};

// Unpacks the archive into its own folder: the scene file as the archive's
// path with ".qsx", the other entries at their paths below the folder. A file
// already there with the same bytes is kept as it is; one with other bytes is
// kept too, and the entry gets a unique name beside it (with a warning).
// False, logged, when nothing could be extracted or no scene file came out.
bool expandQszArchive(String archive, SceneProgress* progress, QszExpansion& out);

// After the scene of an expanded archive was read: nodes naming, by file name
// alone, an entry that had to take a unique name are pointed at it.
void pointAtRenamedEntries(interfaces::IScene* scene, QszExpansion const& expansion);

} // namespace tq::quelt_sdk::impl
