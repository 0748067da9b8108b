// The file watcher: in interactive mode the engine renders again when a file
// the scene reads changes on disk. The watched input-path nodes resolve to a
// list of files with the status seen last; a timer compares it with the disk
// four times a second and records what changed, and the next run of action
// processing marks the affected nodes dirty and renders again.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"

#include <sys/stat.h>

namespace tq::quelt_sdk::impl {

namespace {

// Two texts name one file when their normalized forms match ignoring case.
bool samePath(tq::Path const& a, tq::Path const& b)
{
    return a.normalized().compareNoCase(b.normalized()) == 0;
}

// Resolves the text and reads its modification time to the nanosecond: a
// file written twice within one second must still count as changed.
Engine::WatchedFile resolveFile(String const& text)
{
    Engine::WatchedFile file;
    file.path = tq::Path(text, true);
    file.isFile = file.path.isFile();
    struct stat status {};
    if (file.isFile && ::stat(file.path.normalized().buf(), &status) == 0)
        file.mtimeNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000ll + status.st_mtim.tv_nsec;
    return file;
}

bool contains(ds::Vector<Node> const& nodes, Node const& node)
{
    for (Node const& n : nodes)
        if (n == node)
            return true;
    return false;
}

void recordChange(ds::Vector<tq::Path>& changed, tq::Path const& path)
{
    for (tq::Path const& p : changed)
        if (samePath(p, path))
            return;
    changed.push_back(path);
}

} // namespace

void Engine::watchNode(Node node)
{
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    // Rebuilding the file list reads the disk: do it only when the list of
    // watched nodes actually changed, so adding plain nodes stays cheap.
    if (node.isNull() || !node.isTypeOf(String("inputPath")) || contains(watchedNodes, node))
        return;
    watchedNodes.push_back(node);
    fswSyncFswPaths();
}

void Engine::watchNodes(NodeVector nodes)
{
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    for (std::uint64_t i = 0; i < nodes.size(); ++i) {
        Node const node = nodes[i];
        if (!node.isNull() && node.isTypeOf(String("inputPath")) && !contains(watchedNodes, node))
            watchedNodes.push_back(node);
    }
    fswSyncFswPaths();
}

void Engine::unwatchNode(Node node)
{
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    ds::Vector<Node> kept;
    for (Node const& n : watchedNodes)
        if (n != node)
            kept.push_back(n);
    if (kept.size() == watchedNodes.size())
        return;
    watchedNodes = std::move(kept);
    fswSyncFswPaths();
}

void Engine::fswSyncFswPaths()
{
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    if (interactiveMode())
        fswCheckDisk(true);
    watchedPaths.clear();
    for (Node const& node : watchedNodes) {
        WatchedFile file = resolveFile(node.asPath());
        bool known = false;
        for (WatchedFile const& w : watchedPaths)
            known = known || samePath(w.path, file.path);
        if (!known)
            watchedPaths.push_back(std::move(file));
    }
}

void Engine::fswCheckDisk(bool force)
{
    if (!force &&
        !(running && !paused && fileWatcherEnabled.load() > 0 && interactiveMode()))
        return;
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    ds::Vector<WatchedFile> modified;
    ds::Vector<WatchedFile> vanished;
    ds::Vector<WatchedFile> appeared;
    for (WatchedFile const& seen : watchedPaths) {
        WatchedFile fresh = resolveFile(seen.path.input());
        if (fresh.isFile == seen.isFile) {
            if (fresh.isFile && fresh.mtimeNs != seen.mtimeNs)
                modified.push_back(std::move(fresh));
        } else if (seen.isFile) {
            vanished.push_back(std::move(fresh));
        } else {
            appeared.push_back(std::move(fresh));
        }
    }
    for (WatchedFile const& gone : vanished) {
        ds::Vector<WatchedFile> kept;
        for (WatchedFile const& w : watchedPaths)
            if (!samePath(w.path, gone.path))
                kept.push_back(w);
        watchedPaths = std::move(kept);
    }
    for (WatchedFile const& gone : vanished)
        recordChange(changedPaths, gone.path);
    // A file that came into existence takes the place of the entry that
    // recorded its absence, so the list never grows check after check.
    if (!appeared.empty())
        fswReplaceWatchedPaths(appeared);
    for (WatchedFile const& found : appeared)
        recordChange(changedPaths, found.path);
    if (!modified.empty()) {
        fswReplaceWatchedPaths(modified);
        for (WatchedFile const& file : modified)
            recordChange(changedPaths, file.path);
        ++fileChanges;
        signalActions();
    }
}

void Engine::fswReplaceWatchedPaths(ds::Vector<WatchedFile> const& files)
{
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    if (files.empty() || watchedPaths.empty())
        return;
    for (WatchedFile const& file : files)
        for (WatchedFile& w : watchedPaths)
            if (samePath(w.path, file.path))
                w = file;
}

bool Engine::fswWatchedPathChanged(String path)
{
    if (!(running && !paused && fileWatcherEnabled.load() > 0 && interactiveMode()))
        return false;
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    tq::Path const resolved(path, true);
    bool removed = false;
    ds::Vector<tq::Path> kept;
    for (tq::Path const& p : changedPaths) {
        if (samePath(p, resolved))
            removed = true;
        else
            kept.push_back(p);
    }
    changedPaths = std::move(kept);
    return removed && resolved.isFile();
}

void Engine::checkReferencePaths(quelt::UpdateFlags& flags)
{
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    Scene renderCopy = queltScene()->sdkScene;
    for (Node node : watchedNodes) {
        String const path = node.asPath();
        if (!fswWatchedPathChanged(path))
            continue;
        node.setDirty(true);
        // A node watched from the host scene stands for its counterpart in
        // the render copy, which is what the engine scene rebuilds from.
        if (!renderCopy.isNull() && renderCopy != hostScene) {
            Node counterpart = renderCopy.findNode(node.id());
            if (!counterpart.isNull())
                counterpart.setDirty(true);
        }
        if (node.isTypeOf(String("reference"))) {
            flags.references = true;
            flags.geometry = true;
        }
        logInfo("File changed: %s", path.buf());
    }
    fileChanges = 0;
}

void Engine::fswClearWatchedPaths()
{
    std::lock_guard<std::recursive_mutex> lock(watcherMutex);
    watchedPaths.clear();
    changedPaths.clear();
}

} // namespace tq::quelt_sdk::impl
