// The archive part of a scene write. The scene file is built in a folder made
// for this write alone: a fixed name in the shared temporary folder could be
// read, replaced or planted by anyone who guesses it.
//
// A received scene can name any file on the machine as a resource, and an
// archive is made to be passed on. Only files whose extension the naming
// node's file input accepts are packed, and every packed path is logged, so
// a scene cannot quietly carry away a file no node of its kind would read.
//
// Entries are stored by file name, so two files of one name from different
// folders, or a file named like the scene file, would take the same place in
// the archive and one would be lost. The later one is packed under a unique
// name instead, and the archived scene's nodes that use it name it so.

#include "quelt_sdk/scenefile/read_write/scene_archive.h"

#include "core/io/tq_archive.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/scene/node_reads.h"
#include "quelt_sdk/scene/resources/resources.h"
#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// The node tells nobody of the changes made while this lives.
class Quiet {
public:
    explicit Quiet(INode* node) : m_hooks(nodeHooks(node)), m_was(m_hooks && m_hooks->quiet())
    {
        if (m_hooks)
            m_hooks->setQuiet(true);
    }
    ~Quiet()
    {
        if (m_hooks)
            m_hooks->setQuiet(m_was);
    }
    Quiet(Quiet const&) = delete;
    Quiet& operator=(Quiet const&) = delete;

private:
    NodeHooks* m_hooks;
    bool m_was;
};

String storedText(IInput* input)
{
    String text;
    return input && input->getString(text, false, nullptr) ? text : String();
}

// Where the zip layer stores a file of that name: at the top level when it is
// named like the archive, under "res/" otherwise.
String entryName(String const& fileName, String const& archiveStem)
{
    if (tq::Path::file(fileName, false, false).compareNoCase(archiveStem) == 0)
        return fileName;
    return String("res/") + fileName;
}

// The extensions the node's file input takes: the choices of its "ext" input
// ("*" takes any), or, for an input without choices, the one it holds.
bool acceptsExtension(INode* node, String const& ext)
{
    StringVector choices = enumTexts(node, "ext");
    if (choices.empty())
        choices.push_back(storedText(existingInput(node, "ext")));
    for (String const& choice : choices) {
        if (choice == "*")
            return true;
        String const dotted = choice.startsWith(String(".")) || choice.isEmpty() ? choice : String(".") + choice;
        if (dotted.compareNoCase(ext) == 0)
            return true;
    }
    return false;
}

} // namespace

QszPacking::QszPacking(Scene& scene, String archive)
    : m_scene(scene), m_archive(tq::Path::normalize(archive)), m_stem(tq::Path::file(m_archive, false, false))
{
}

QszPacking::~QszPacking() = default;

bool QszPacking::begin()
{
    m_dir = std::make_unique<PrivateDir>(fs::tempDir(), "quelt-qsz-");
    if (!m_dir->ok())
        return false;
    m_sceneFile = tq::Path::join(m_dir->path(), m_stem + ".qsx");
    return true;
}

void QszPacking::prepare()
{
    bool const minimal = storedBool(m_scene.global(false), "writeMinimalQsz");
    StringVector taken{entryName(tq::Path::file(m_sceneFile, false, true), m_stem)};
    for (ResourceFile const& resource : listResourceFiles(&m_scene, minimal, false, false)) {
        String const ext = tq::Path::ext(resource.path, true);
        if (!acceptsExtension(resource.node, ext)) {
            logWarning("Not packing %s: %s does not take '%s' files.", resource.path.buf(),
                       resource.node->id().buf(), ext.buf());
            continue;
        }
        String const name = tq::Path::file(resource.path, false, true);
        String packed = resource.path;
        if (taken.contains(entryName(name, m_stem), true)) {
            String const stem = tq::Path::file(name, false, false);
            String unique;
            for (unsigned long long n = 1; unique.isEmpty() || taken.contains(entryName(unique, m_stem), true); ++n)
                unique = String::format("%s_%llu%s", stem.buf(), n, ext.buf());
            packed = tq::Path::join(m_dir->path(), unique);
            if (!fs::copyFile(resource.path, packed)) {
                logError("Failed to add file to archive: %s", resource.path.buf());
                continue;
            }
            m_renamed.set(resource.path, tq::Path::file(unique, false, false));
            logWarning("Packing %s as %s: its name is taken in %s.", resource.path.buf(), unique.buf(),
                       m_archive.buf());
            taken.push_back(entryName(unique, m_stem));
        } else {
            taken.push_back(entryName(name, m_stem));
        }
        m_files.push_back(packed);
        logInfo("Packing into %s: %s", m_archive.buf(), resource.path.buf());
    }

    // Every node names its file by name alone while the scene file is
    // written; nobody hears of it, and restore() puts the paths back.
    bool const anyRenamed = !m_renamed.keys().empty();
    INodeIterator* nodes = m_scene.nodesByType(String("inputPath"), false);
    if (!nodes)
        return;
    for (INode* node = nodes->first(); node; node = nodes->next()) {
        IInput* dir = existingInput(node, "dir");
        if (!dir)
            continue;
        String const* renamed = nullptr;
        if (anyRenamed) {
            auto const* found = m_renamed.findNode(m_scene.resolveInputPath(node, false));
            renamed = found ? &found->value : nullptr;
        }
        IInput* file = existingInput(node, "file");
        Quiet const quiet(node);
        m_saved.push_back(Saved{node, storedText(dir), storedText(file), renamed && file});
        dir->setString(String());
        if (renamed && file)
            file->setString(*renamed);
    }
    nodes->decRef();
}

void QszPacking::restore()
{
    for (Saved const& saved : m_saved) {
        Quiet const quiet(saved.node);
        existingInput(saved.node, "dir")->setString(saved.dir);
        if (saved.renamed)
            existingInput(saved.node, "file")->setString(saved.file);
    }
    m_saved.clear();
}

bool QszPacking::pack()
{
    StringVector files{m_sceneFile};
    for (String const& file : m_files)
        files.push_back(file);
    bool const written = fs::writeQsz(m_archive, files, [](fs::QszProgress) {});
    if (written)
        logInfo("saved QSZ: %s", m_archive.buf());
    return written;
}

} // namespace tq::quelt_sdk::impl
