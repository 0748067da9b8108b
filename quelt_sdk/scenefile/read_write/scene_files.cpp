// The files a scene can read, and its qsa text form without a file: parsing
// text into the scene and serialising the scene to text.

#include "quelt_sdk/scenefile/read_write/scene_files.h"

#include "core/system/tq_path.h"
#include "core/text/tq_stringio.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsa_reader.h"
#include "quelt_sdk/scenefile/qsa_writer.h"

namespace tq::quelt_sdk::impl {

namespace {

// Lower case with the dot; built at load time and never changed. ".abc"
// (Alembic) is listed so that it reaches the USD importer, which refuses it
// with a message naming the format instead of a generic "unknown type".
StringVector const s_queltExtensions{".qsa", ".qsx", ".qsz"};
StringVector const s_usdExtensions{".usd", ".usda", ".usdc", ".usdz", ".abc"};
StringVector const s_assimpExtensions{".3ds", ".blend", ".dae", ".fbx", ".obj", ".stl"};

bool hasExtensionIn(String const& path, StringVector const& list)
{
    String const ext = tq::Path::ext(path, true);
    return !ext.isEmpty() && list.contains(ext, true);
}

} // namespace

bool isQueltFile(String path)
{
    return hasExtensionIn(path, s_queltExtensions);
}

bool isUsdFile(String path)
{
    return hasExtensionIn(path, s_usdExtensions);
}

bool isAssimpFile(String path)
{
    return hasExtensionIn(path, s_assimpExtensions);
}

String modelExtensionsText()
{
    String text;
    for (unsigned long long i = 0; i < s_assimpExtensions.size(); ++i)
        text += String(i == 0 ? "" : i + 1 == s_assimpExtensions.size() ? " and " : ", ") + s_assimpExtensions[i];
    return text;
}

bool isQszFile(String path)
{
    return path.endsWith(String(".qsz"), true);
}

// ---- Header data kept over a read ------------------------------------------------------------

FileInfoScope::FileInfoScope(interfaces::IScene* scene, bool restore) : m_scene(scene), m_restore(restore)
{
    if (!m_scene)
        return;
    m_time = m_scene->fileTime();
    m_version = m_scene->fileVersion();
    // Element by element: the scene's vector may share its storage.
    for (String const& line : m_scene->fileComments())
        m_comments.push_back(line);
}

FileInfoScope::~FileInfoScope()
{
    auto* scene = dynamic_cast<Scene*>(m_scene);
    if (!scene || !m_restore)
        return;
    scene->setFileTime(m_time);
    scene->setFileVersion(m_version);
    scene->clearComments();
    for (String const& line : m_comments)
        scene->pushFileComment(line);
}

// ---- Scene operations --------------------------------------------------------------------------

StringVector Scene::supportedFileTypes() const
{
    StringVector types = s_queltExtensions.dup();
    for (String const& ext : s_usdExtensions)
        types.push_back(ext);
    for (String const& ext : s_assimpExtensions)
        types.push_back(ext);
    return types;
}

// The content is never looked at: a native file of either form is read by
// the reader its first bytes call for.
bool Scene::canRead(String path) const
{
    if (!isQueltFile(path) && !isUsdFile(path) && !isAssimpFile(path))
        return false;
    return tq::Path::isFile(path, true);
}

// Text parsed into an empty scene builds it anew, which nobody follows (as for
// a read); into a scene with nodes it is an edit like any other, heard by the
// observers and recorded for undo.
bool Scene::parse(String text)
{
    FileInfoScope const keep(this, true);
    bool const empty = nodeCount() == 0;
    bool const wasParsing = empty ? setParsing(true) : parsing();
    bool const ok = parseString(this, text);
    if (empty)
        setParsing(wasParsing);
    return ok;
}

String Scene::serialize(bool withDefaults, SceneProgress* progress) const
{
    StringIO out;
    impl::serialize(this, out, withDefaults, progress);
    return String(out.buf(), out.len());
}

} // namespace tq::quelt_sdk::impl
