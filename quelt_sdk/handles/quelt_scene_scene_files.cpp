// The scene handle: file information and observers, reading and writing,
// location and output paths, threads and render state, help and icons,
// undo, events and resources. Every method of a full handle makes one call
// of the scene interface; the icon functions need no scene.

#include "quelt_sdk/handles/quelt_scene_scene.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_process.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/svg.h"
#include "quelt_sdk/thread_count.h"
#include "quelt_sdk/svg/icons.h"

namespace tq::quelt_sdk {

// ---- File information and observers ---------------------------------------------------------

unsigned long long Scene::fileVersion() const
{
    // Zero is also the answer of an empty handle, so a caller that must tell the two cases apart
    // tests the handle first.
    return m_ptr ? m_ptr->fileVersion() : 0ull;
}

String Scene::fileTime() const
{
    return m_ptr ? m_ptr->fileTime() : String();
}

StringVector Scene::fileComments() const
{
    return m_ptr ? m_ptr->fileComments() : StringVector();
}

bool Scene::subscribe(SceneObserver* observer)
{
    // The scene test comes first and stops the expression, so nothing is called through a null
    // pointer. False can therefore mean an empty handle as well as the scene's own false. The
    // observer goes on as a raw pointer, and the handle keeps no copy of it.
    return m_ptr && m_ptr->subscribe(observer);
}

bool Scene::unsubscribe(SceneObserver* observer)
{
    return m_ptr && m_ptr->unsubscribe(observer);
}

bool Scene::unsubscribeAll()
{
    return m_ptr && m_ptr->unsubscribeAll();
}

// ---- Reading and writing ------------------------------------------------------------------

bool Scene::parse(String text)
{
    return m_ptr && m_ptr->parse(text);
}

String Scene::serialize(bool withDefaults, SceneProgress* progress) const
{
    return m_ptr ? m_ptr->serialize(withDefaults, progress) : String();
}

StringVector Scene::supportedFileTypes() const
{
    return m_ptr ? m_ptr->supportedFileTypes() : StringVector();
}

bool Scene::canRead(String path) const
{
    return m_ptr && m_ptr->canRead(path);
}

Node Scene::read(String path, bool merge, SceneProgress* progress)
{
    // The result is wrapped without a decRef(), unlike the paths that takeOver() receives, which
    // arrive with a reference to give back.
    return m_ptr ? Node(m_ptr->read(path, merge, progress)) : Node();
}

Node Scene::import(String path, SceneProgress* progress, bool select)
{
    return m_ptr ? Node(m_ptr->import(path, progress, select)) : Node();
}

bool Scene::write(String path, SceneProgress* progress)
{
    // The writer's form follows the extension, and any other name would get
    // the binary form that no reader takes for it: a host that wrote
    // "scene.txt" would have saved a file nothing opens again.
    bool const named = path.endsWith(String(".qsa"), true) || path.endsWith(String(".qsx"), true) ||
                       path.endsWith(String(".qsz"), true);
    // The name is tested before the scene, so a wrong extension is logged even on an empty handle,
    // while a good one there gives false without a message. Only the end of the path counts:
    // "shot.QSA" passes, "shot.qsa.bak" fails all three tests.
    if (!named) {
        logError("Cannot write the scene to %s: its extension names no scene format (.qsa, .qsx or .qsz).",
                 path.buf());
        return false;
    }
    return m_ptr && m_ptr->write(path, progress);
}

// The copy comes with no reference: the returned handle's is its first.
Scene Scene::clone() const
{
    // The fallback must be Scene(nullptr), because Scene() makes a new scene and the caller would
    // take that full handle for a successful copy. A null result from the interface also ends as
    // an empty handle.
    return m_ptr ? Scene(m_ptr->clone()) : Scene(nullptr);
}

// ---- Location, outputs and input paths --------------------------------------------------

String Scene::applyMacros(String text) const
{
    // An empty handle gives an empty text, not the text it was passed, even when that holds no
    // macro.
    return m_ptr ? m_ptr->applyMacros(text) : String();
}

String Scene::location(bool applyMacros) const
{
    // Inside this body applyMacros is the bool parameter, which hides the method of the same name.
    // The same holds in outputName() and outputDir().
    return m_ptr ? m_ptr->location(applyMacros) : String();
}

String Scene::setLocation(String location)
{
    return m_ptr ? m_ptr->setLocation(location) : String();
}

String Scene::outputName(bool applyMacros) const
{
    return m_ptr ? m_ptr->outputName(applyMacros) : String();
}

String Scene::outputDir(bool applyMacros) const
{
    return m_ptr ? m_ptr->outputDir(applyMacros) : String();
}

String Scene::outputPath(Node pass) const
{
    // Only the scene is tested here; the pass handle's pointer goes on as it is. The by-value
    // parameter holds its node until the call has returned.
    return m_ptr ? m_ptr->outputPath(pass.get()) : String();
}

String Scene::resolveInputPath(Node node, bool update)
{
    return m_ptr ? m_ptr->resolveInputPath(node.get(), update) : String();
}

bool Scene::resolveInputPaths(bool update)
{
    return m_ptr && m_ptr->resolveInputPaths(update);
}

// ---- Threads and render state --------------------------------------------------------------

namespace {

// Widened without sign, as the platform reports an unsigned count.
long long logicalProcessors()
{
    // The inner cast has to come first: a 32-bit count with all bits set becomes 4294967295, where
    // widening it as a signed int would give -1, which computeNumThreads() would take for a
    // machine with a negative count.
    return static_cast<long long>(static_cast<unsigned>(os::numLogicalProcessors(0)));
}

} // namespace

long long Scene::numThreads(bool interactive) const
{
    // The fallback is the same for interactive and final renders, since without a scene there are
    // no settings to tell them apart.
    return m_ptr ? m_ptr->numThreads(interactive) : logicalProcessors();
}

long long Scene::computeNumThreads(long long requested)
{
    // The machine's count is passed in beside the request. With 16 logical processors, 0 gives 16,
    // 4 gives 4, -2 gives 14 and -20 gives 1.
    return impl::computeNumThreads(requested, logicalProcessors());
}

String Scene::qsiPath(Node pass) const
{
    return m_ptr ? m_ptr->qsiPath(pass.get()) : String();
}

String Scene::qsiTempPath(Node pass) const
{
    return m_ptr ? m_ptr->qsiTempPath(pass.get()) : String();
}

bool Scene::canResumeQsi(Node pass) const
{
    return m_ptr && m_ptr->canResumeQsi(pass.get());
}

// ---- Help and icons -----------------------------------------------------------------------

String Scene::htmlHelp(String lang) const
{
    return m_ptr ? m_ptr->htmlHelp(lang) : String();
}

String Scene::writeHtmlHelp(String& error, String lang)
{
    // On an empty handle error keeps whatever text the caller left in it, so the empty result is
    // the only sign there.
    return m_ptr ? m_ptr->writeHtmlHelp(error, lang) : String();
}

bool Scene::showHtmlHelp(String& error, String lang)
{
    return m_ptr && m_ptr->showHtmlHelp(error, lang);
}

StringVector Scene::svgIconNames()
{
    return impl_queltSvgNames();
}

String Scene::findSvg(String name)
{
    return impl_findQueltSvg(name);
}

// The new icon object comes with no reference: the returned handle's is its first.
Svg Scene::renderSvg(String name, int width, int height, unsigned int background, bool bgr)
{
    return Svg(impl_renderSvg(name, width, height, background, bgr));
}

// ---- Undo and redo --------------------------------------------------------------------------

void Scene::enableUndo()
{
    if (m_ptr)
        m_ptr->enableUndo();
}

void Scene::disableUndo()
{
    if (m_ptr)
        m_ptr->disableUndo();
}

void Scene::clearUndo()
{
    if (m_ptr)
        m_ptr->clearUndo();
}

void Scene::pushUndoGroup()
{
    if (m_ptr)
        m_ptr->pushUndoGroup();
}

void Scene::popUndoGroup(String redoDesc, String undoDesc)
{
    // The texts come with the closing call, so a step can be named after its changes are known.
    // Both are String, redo first: swapping them still compiles.
    if (m_ptr)
        m_ptr->popUndoGroup(redoDesc, undoDesc);
}

bool Scene::undoEnabled() const
{
    return m_ptr && m_ptr->undoEnabled();
}

bool Scene::canUndo() const
{
    return m_ptr && m_ptr->canUndo();
}

bool Scene::canRedo() const
{
    return m_ptr && m_ptr->canRedo();
}

bool Scene::inUndoGroup() const
{
    return m_ptr && m_ptr->inUndoGroup();
}

long long Scene::undoLimit() const
{
    // Not 0, which would read as a real limit; -1 is the value that already stands for no limit.
    return m_ptr ? m_ptr->undoLimit() : -1ll;
}

void Scene::setUndoLimit(long long limit)
{
    if (m_ptr)
        m_ptr->setUndoLimit(limit);
}

bool Scene::undo(unsigned long long count)
{
    // The count is unsigned and goes on unchecked: a caller's -1 arrives as 18446744073709551615
    // steps.
    return m_ptr && m_ptr->undo(count);
}

bool Scene::redo(unsigned long long count)
{
    return m_ptr && m_ptr->redo(count);
}

StringVector Scene::undoList() const
{
    return m_ptr ? m_ptr->undoList() : StringVector();
}

StringVector Scene::redoList() const
{
    return m_ptr ? m_ptr->redoList() : StringVector();
}

// ---- Events and the dirty flag -------------------------------------------------------------

void Scene::enableEvents()
{
    // Undoes one disableEvents() only: after two of those, a single call here leaves events off.
    if (m_ptr)
        m_ptr->enableEvents();
}

void Scene::disableEvents()
{
    // Undo recording stops along with the events, so changes made before the matching
    // enableEvents() leave no undo step.
    if (m_ptr)
        m_ptr->disableEvents();
}

void Scene::pushEventGroup()
{
    if (m_ptr)
        m_ptr->pushEventGroup();
}

void Scene::popEventGroup()
{
    if (m_ptr)
        m_ptr->popEventGroup();
}

bool Scene::eventsEnabled() const
{
    // False does not tell how many disableEvents() calls are open, so it is no cue to call
    // enableEvents(); pair the calls instead.
    return m_ptr && m_ptr->eventsEnabled();
}

bool Scene::inEventGroup() const
{
    return m_ptr && m_ptr->inEventGroup();
}

bool Scene::isDirty() const
{
    return m_ptr && m_ptr->isDirty();
}

// ---- Resources --------------------------------------------------------------------------------

StringVector Scene::allResources(bool includeMissing)
{
    // The resource queries are not const, unlike undoList() or fileComments(), so they cannot be
    // called on a const Scene.
    return m_ptr ? m_ptr->allResources(includeMissing) : StringVector();
}

StringVector Scene::referencedResources(bool includeMissing)
{
    return m_ptr ? m_ptr->referencedResources(includeMissing) : StringVector();
}

StringVector Scene::missingResources(bool referencedOnly)
{
    return m_ptr ? m_ptr->missingResources(referencedOnly) : StringVector();
}

bool Scene::gatherResources(bool log)
{
    return m_ptr && m_ptr->gatherResources(log);
}

} // namespace tq::quelt_sdk
