#pragma once

// What the scene's file operations share: the file classes by extension and
// the scope that keeps a scene's file header data. The operations themselves
// are members of the scene (scene_files.cpp: file types, text parse and
// serialisation; scene_read.cpp: reading files; scene_write.cpp: writing
// them; scene_archive.h: scene archives).

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk {
class SceneProgress;
} // namespace tq::quelt_sdk

namespace tq::quelt_sdk::impl {

// Whether the path's extension (with its dot, letter case ignored) is in the
// native list ".qsa", ".qsx", ".qsz", the USD list ".usd", ".usda", ".usdc",
// ".usdz", ".abc", or the model list ".3ds", ".blend", ".dae", ".fbx", ".obj",
// ".stl". The file system is not asked; a path without an extension is in
// no list.
bool isQueltFile(String path);
bool isUsdFile(String path);
bool isAssimpFile(String path);
// The model extensions read, for messages: ".3ds, .blend, ... and .stl".
String modelExtensionsText();
// A scene archive: the path ends with ".qsz", letter case ignored.
bool isQszFile(String path);

// Keeps a scene's file time, version and comments from its construction and,
// when restoring, puts them back at its end, so that the header of a text or
// file read into the scene does not replace the scene's own. A null scene
// keeps nothing and restores nothing.
class FileInfoScope {
public:
    FileInfoScope(interfaces::IScene* scene, bool restore);
    FileInfoScope(FileInfoScope const&) = delete;
    FileInfoScope& operator=(FileInfoScope const&) = delete;
    ~FileInfoScope();

private:
    interfaces::IScene* m_scene;
    bool m_restore;
    String m_time;
    unsigned long long m_version = 0;
    StringVector m_comments;
};

} // namespace tq::quelt_sdk::impl
