// Gathering: the files a scene's input-path nodes use are copied into the
// "res" folder beside the scene file, where input-path resolution looks once
// the scene and that folder travel together. Nodes are not changed: each keeps
// naming the file it named.
//
// A file that a node already uses from inside that folder is never replaced
// by another file of the same name: it may be the only copy there is (a scene
// moved with its folder, then given a texture from elsewhere that happens to
// share the name).

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/scene/resources/resources.h"

namespace tq::quelt_sdk::impl {

bool Scene::gatherResources(bool referencedOnly)
{
    String const folder = tq::Path::join(tq::Path(applyMacros(m_location), true).dir(), String("res"));

    StringVector sources;
    for (String const& entry : listResources(this, referencedOnly, false, false))
        sources.push_back(tq::Path(entry, true).canonical());
    if (sources.empty()) {
        logInfo("There are no referenced resources to gather.");
        return true;
    }
    if (!fs::mkDir(folder)) {
        logError("Failed to create 'res' dir: %s", folder.buf());
        return false;
    }
    unsigned long long const count = sources.size();
    logInfo("Gathering %llu resource%s to: %s", count, count == 1 ? "" : "s", folder.buf());

    bool failed = false;
    for (String const& source : sources) {
        String const destination = tq::Path::join(folder, tq::Path::file(source, false, true));
        tq::Path const existing(destination, true);
        String const inPlace = existing.exists() ? existing.canonical() : String();
        if (source == destination || (!inPlace.isEmpty() && source == inPlace))
            continue; // already there
        if (!inPlace.isEmpty() && sources.contains(inPlace)) {
            logWarning("%s is used where it lies and is not replaced by a file of the same name.", inPlace.buf());
            logMessage(LogType::Error, String(" Failed: ") + source);
            failed = true;
            continue;
        }
        if (fs::copyFile(source, destination)) {
            logInfo("  Copied: %s", source.buf());
        } else {
            logMessage(LogType::Error, String(" Failed: ") + source);
            failed = true;
        }
    }
    logInfo("Gather done.");
    return !failed;
}

} // namespace tq::quelt_sdk::impl
