// Saving the whole scene into one file. The extension chooses the form:
// ".qsa" the text form, ".qsz" an archive of a qsx scene with the files it
// uses, anything else the binary qsx stream. Every save first records in the
// global node which node libraries the scene's nodes come from.
//
// A save never destroys the file it replaces before the new one is whole: the
// bytes go to a new file beside the target, which takes the target's place
// once written and closed (archives are built beside their target likewise by
// the zip layer). After a successful qsa or qsx save the scene is located at
// the written file, and the render state of its beauty passes follows it.
//
// Nobody hears of the save's own changes (the library record, the paths an
// archive rewrites for a moment): events are off while it runs.

#include "quelt_sdk/scene/scene.h"

#include "core/io/tq_file.h"
#include "core/io/tq_file_replace.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/scene/node_reads.h"
#include "quelt_sdk/scenefile/read_write/qsi_keeping.h"
#include "quelt_sdk/scenefile/read_write/scene_archive.h"
#include "quelt_sdk/scenefile/read_write/scene_files.h"
#include "quelt_sdk/scenefile/qsa_writer.h"
#include "quelt_sdk/scenefile/qsx_writer.h"

#include <optional>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::ILibInfo;
using interfaces::INode;

namespace {

class EventsOff {
public:
    explicit EventsOff(Scene& scene) : m_scene(scene) { m_scene.disableEvents(); }
    ~EventsOff() { m_scene.enableEvents(); }
    EventsOff(EventsOff const&) = delete;
    EventsOff& operator=(EventsOff const&) = delete;

private:
    Scene& m_scene;
};

// One element per node library the scene's nodes come from, in the order of
// first use; the record is rebuilt whole, so libraries no longer used leave it.
void rebuildNodeLibs(Scene& scene)
{
    ds::Vector<ILibInfo*> libs;
    for (INode* node : scene.nodeList()) {
        ILibInfo* lib = node->libInfo();
        bool known = !lib;
        for (ILibInfo* seen : libs)
            known = known || seen == lib;
        if (!known)
            libs.push_back(lib);
    }

    INode* global = scene.global(true);
    if (!global)
        return; // no "global" type: the file goes without the record
    IInput* record = existingInput(global, "nodeLibs");
    if (!record || !record->isArray(AttrType::Object)) {
        logWarning("Cannot record the node libraries of the scene: %s has no node library list.",
                   global->id().buf());
        return;
    }

    NodeHooks* hooks = nodeHooks(global);
    bool const wasQuiet = hooks && hooks->quiet();
    if (hooks)
        hooks->setQuiet(true);
    // Clearing an object array may keep its first element as the template of
    // the ones to come: elements are added only up to one per library.
    record->clearInputs();
    while (record->inputCount() < libs.size() && record->appendElement()) {
    }
    for (unsigned long long i = 0; i < libs.size() && i < record->inputCount(); ++i) {
        ILibInfo* lib = libs[i];
        IInput* element = record->inputAt(i);
        String const values[] = {lib->name(), lib->author(), lib->description(), lib->url(),     lib->id(),
                                 lib->file(), lib->libHash(), lib->prefix(),     lib->version(), lib->sdkVersion()};
        char const* const members[] = {"name", "author", "description", "url",     "id",
                                       "file", "hash",   "prefix",      "version", "sdkVersion"};
        for (unsigned i = 0; i < 10; ++i) {
            IInput* member = element->inputNamed(String(members[i]));
            if (member)
                member->setString(values[i]);
        }
    }
    if (hooks)
        hooks->setQuiet(wasQuiet);
}

} // namespace

bool Scene::write(String path, SceneProgress*)
{
    EventsOff const quiet(*this);

    String target = applyMacros(tq::Path::normalize(path));
    bool const archive = isQszFile(target);
    std::optional<QszPacking> packing;
    if (archive) {
        packing.emplace(*this, target);
        if (!packing->begin())
            return false;
        target = packing->sceneFile();
    }
    bool const moved = tq::Path::normalize(applyMacros(m_location)) != target;
    bool const text = target.endsWith(String(".qsa"), true);
    bool const writeDefaults = storedBool(global(false), "writeDefaults");

    QsiKeeping qsi;
    if (!archive)
        qsi.noteOld(*this);

    FileReplacement save(target);
    File file;
    if (!save.open(file, text ? File::Format::Text : File::Format::Binary)) {
        logError("failed to open file for writing: %s", target.buf());
        return false;
    }
    rebuildNodeLibs(*this);
    if (packing)
        packing->prepare();
    bool const written = text ? writeQsa(this, file, writeDefaults, nullptr) : writeQsx(this, file, writeDefaults, nullptr);
    if (packing)
        packing->restore();
    if (!written) {
        // The writers say which value they could not write, if any, but not
        // that the save failed, nor what the disk said to a failed flush
        // (a full disk, the file-size limit): the save says both.
        String const reason = file.systemReason();
        String const what = packing ? packing->archive() + " (its scene file " + target + ")" : target;
        logError("Failed to write %s: %s", what.buf(),
                 reason.isEmpty() ? "the scene could not be written whole" : reason.buf());
        file.close();
        return false; // the new file goes, the previous one stays
    }
    if (!save.commit()) {
        logError("Failed to replace %s: %s", target.buf(), save.error().buf());
        return false;
    }
    if (packing)
        return packing->pack();

    setLocation(target);
    qsi.carryOver(*this, moved);
    return true;
}

} // namespace tq::quelt_sdk::impl
