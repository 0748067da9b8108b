/*
 * Works in two steps around a save, joined by a map keyed by the pass node: noteOld records the
 * state paths of the beauty passes, and carryOver looks up their paths again and settles which
 * file survives. A candidate counts only when its header can be read and accepts the pass and the
 * scene's hash; the iteration count then ranks it. The keys are raw node pointers, so the same
 * nodes must live through both calls.
 */
#include "quelt_sdk/scenefile/read_write/qsi_keeping.h"

#include "core/system/tq_fs.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsi_header.h"

#include <optional>

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::INodeIterator;

namespace {

template <class F>
void forEachBeautyPass(Scene const& scene, F&& visit)
{
    INodeIterator* passes = scene.beautyPasses();
    if (!passes)
        return;
    for (INode* pass = passes->first(); pass; pass = passes->next())
        visit(pass);
    passes->decRef();
}

// The iteration count of a state the pass can resume from; none for a file
// that is missing, unreadable or refused.
std::optional<unsigned long long> resumable(String const& path, INode* pass, unsigned long long sceneHash)
{
    if (path.isEmpty())
        return std::nullopt;
    QsiHeader header;
    if (!header.read(path, nullptr) || !header.canResume(Node(pass), sceneHash))
        return std::nullopt;
    return header.iterations;
}

void remove(String const& path)
{
    if (!path.isEmpty())
        fs::rmFile(path);
}

} // namespace

void QsiKeeping::noteOld(Scene const& scene)
{
    forEachBeautyPass(scene, [&](INode* pass) {
        QsiInfo& info = m_passes[pass];
        info.oldPath = scene.qsiPath(pass);
        info.oldTempPath = scene.qsiTempPath(pass);
    });
}

void QsiKeeping::carryOver(Scene const& scene, bool moved)
{
    unsigned long long const sceneHash = scene.hash(StringVector());
    forEachBeautyPass(scene, [&](INode* pass) {
        QsiInfo& info = m_passes[pass];
        info.newPath = scene.qsiPath(pass);
        info.newTempPath = scene.qsiTempPath(pass);
        if (info.newPath.isEmpty())
            return; // a pass without an image path keeps no state

        // Without a move only the temporary file competes with the main one: at 120 iterations
        // against 100 it replaces it, at 100 against 100 it is deleted.
        if (!moved) {
            auto const state = resumable(info.newPath, pass, sceneHash);
            auto const temp = resumable(info.newTempPath, pass, sceneHash);
            if (temp && (!state || *temp > *state))
                fs::moveFile(info.newTempPath, info.newPath);
            remove(info.newTempPath);
            return;
        }

        // The best state by iterations; a later candidate must do strictly
        // better than the one before it, starting from 0.
        String best;
        unsigned long long most = 0;
        if (auto const n = resumable(info.oldPath, pass, sceneHash)) {
            best = info.oldPath;
            most = *n;
        }
        // With 50 iterations at the old path and 80 in both the old temporary file and the new
        // path, the old temporary file wins, being tried first.
        for (String const* candidate : {&info.oldTempPath, &info.newPath, &info.newTempPath}) {
            auto const n = resumable(*candidate, pass, sceneHash);
            if (n && *n > most) {
                best = *candidate;
                most = *n;
            }
        }
        if (best.isEmpty()) {
            remove(info.newPath);
            remove(info.newTempPath);
        } else if (best.compareNoCase(info.newPath) != 0) {
            // A copy leaves the state at the old path in place. It has to come before the removals
            // below, since the best state may be in a temporary file.
            fs::copyFile(best, info.newPath);
        }
        remove(info.oldTempPath);
        remove(info.newTempPath);
    });
}

} // namespace tq::quelt_sdk::impl
