// Finding the files that a scene's path nodes name. A scene travels: a path
// written on one machine must still lead to its file when the scene file sits
// elsewhere with its files beside it or in its "res" folder (where archives
// and gathering put them). The path as written wins when it leads to a file;
// only then are the scene's own folder and its "res" folder searched, in that
// order, so a file present in both is the one beside the scene.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/system/tq_resolve.h"
#include "quelt_sdk/scene/node_reads.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::INodeIterator;

String Scene::resolveInputPath(INode* node, bool update)
{
    if (!node || !node->isPath())
        return String();
    String const written = node->asPath();
    if (written.isEmpty() || evaluatedText(node, "file").isEmpty())
        return String();

    tq::Path const asWritten(written, true);
    if (asWritten.isFile())
        return asWritten.canonical();

    // The extensions the node accepts come from its "ext" choices ("*"
    // among them stands for any).
    String const sceneDir = tq::Path::dir(applyMacros(m_location), true);
    StringVector const searchDirs{sceneDir, tq::Path::join(sceneDir, String("res"))};
    tq::Path const found(fs::resolvePath(written, searchDirs, enumTexts(node, "ext")), true);
    if (!found.isFile())
        return String();

    // The directory written back is the absolute one, so the node keeps
    // finding the file wherever the process runs from.
    if (update)
        node->setPathByParts(found.dir(), found.file(false), found.ext(true));
    return found.canonical();
}

bool Scene::resolveInputPaths(bool update)
{
    // An archive written minimal carries only what the current state uses,
    // so the other nodes' files are not expected to be there.
    bool const minimal = storedBool(global(false), "writeMinimalQsz");
    String const inputPath("inputPath");
    INodeIterator* nodes = minimal && state(false) ? stateDependencies(StringVector{inputPath}, false)
                                                   : nodesByType(inputPath, false);
    StringVector missing;
    StringVector messages;
    if (nodes) {
        for (INode* node = nodes->first(); node; node = nodes->next()) {
            String const written = node->asPath();
            if (written.isEmpty() || evaluatedText(node, "file").isEmpty())
                continue;
            String found = resolveInputPath(node, update);
            if (tq::Path::isFile(found, true))
                continue;
            if (found.isEmpty())
                found = written;
            missing.push_back(found);
            // A named pipe or a device where the file should be is not a
            // file to read; the message says so rather than "not found".
            tq::Path const there(found, true);
            if (there.exists() && !there.isDir())
                messages.push_back(String::format("Path not found for %s: '%s' is %s", node->id().buf(), found.buf(),
                                                  there.whyNotFile().buf()));
            else
                messages.push_back(String::format("Path not found for %s: '%s'", node->id().buf(), found.buf()));
        }
        nodes->decRef();
    }
    // Reported together after the walk; a path may hold "%", so each message
    // goes out as literal text.
    for (String const& message : messages)
        logMessage(LogType::Error, message);
    return missing.empty();
}

} // namespace tq::quelt_sdk::impl
