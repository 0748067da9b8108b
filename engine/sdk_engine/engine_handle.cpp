// The SDK's Engine handle: every operation forwards to the implementation it
// holds; the static ones need no engine.

#include "core/io/image_read_limits.h"
#include "engine/core/quelt.h"
#include "engine/core/version.h"
#include "engine/sdk_engine/sdk_engine.h"
#include "engine/sdk_engine/third_party_licenses.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/mesh/mesh_utils.h"

#include <cfloat>

namespace tq::quelt_sdk {

namespace {

// The cast is unchecked: it holds because the constructor below puts an impl::Engine into the
// handle, and any other way of filling the handle must do the same. Null stays null through the
// cast, so callers test get() before they use the result.
impl::Engine* engineOf(IRefCounted* p)
{
    return static_cast<impl::Engine*>(p);
}

} // namespace

// A handle emptied through the base's reset() holds no engine: it answers
// as an idle engine with nothing prepared would, and does nothing, rather
// than reach through null.
#define TQ_ENGINE_OR(empty)   \
    if (get() == nullptr)     \
        return empty

// Expands to a fresh get() and cast at each use and tests nothing itself, so TQ_ENGINE_OR has to
// come first in a method. It is undefined again ahead of the static operations, which have no
// handle to read.
#define TQ_ENGINE engineOf(get())

// Each default-constructed handle makes an engine of its own, so it starts out non-empty; the
// guards in the methods matter only after a reset().
Engine::Engine() : RefersTo(new impl::Engine()) {}

// No stop or wait is issued here; letting go of the engine is left to the base.
Engine::~Engine() = default;

bool Engine::subscribe(EngineObserver* observer)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->subscribe(observer);
}

bool Engine::unsubscribe(EngineObserver* observer)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->unsubscribe(observer);
}

bool Engine::unsubscribeAll()
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->unsubscribeAll();
}

bool Engine::subscribeTo(Scene scene)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->subscribeTo(std::move(scene));
}

bool Engine::unsubscribeFrom(Scene scene)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->unsubscribeFrom(std::move(scene));
}

bool Engine::loadScene(Scene scene)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->loadScene(std::move(scene));
}

bool Engine::loadScene(String path, SceneProgress* progress)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->loadScene(std::move(path), progress);
}

Scene Engine::scene() const
{
    TQ_ENGINE_OR(Scene(nullptr));
    // Returns a handle read straight from the implementation's field, with no lock taken here.
    return TQ_ENGINE->hostScene;
}

void Engine::setFilter(NodeVector nodes)
{
    // The empty argument makes the macro expand to a plain return, which is what the void methods
    // need.
    TQ_ENGINE_OR();
    TQ_ENGINE->setFilter(std::move(nodes));
}

bool Engine::start()
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->start();
}

bool Engine::reRender(String pass)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->reRender(std::move(pass));
}

bool Engine::stop(bool wait, bool abort)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->stop(wait, abort);
}

bool Engine::abort(bool wait)
{
    TQ_ENGINE_OR(false);
    // The same as stop(wait, true). Both parameters are bool, so swapping them would compile
    // without complaint: wait comes first, abort second.
    return TQ_ENGINE->stop(wait, true);
}

bool Engine::pause(bool wait, bool abort)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->pause(wait, abort);
}

bool Engine::resume()
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->resume();
}

bool Engine::paused() const
{
    TQ_ENGINE_OR(false);
    // This and running() load atomics of the implementation, while rendering() to stopped() ask
    // the object behind quelt(). Each call is a separate read, so two answers in a row are not one
    // consistent snapshot.
    return TQ_ENGINE->paused.load();
}

bool Engine::running() const
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->running.load();
}

bool Engine::rendering() const
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->quelt()->rendering();
}

bool Engine::stopping() const
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->quelt()->stopping();
}

bool Engine::aborting() const
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->quelt()->aborting();
}

bool Engine::stopped() const
{
    // An emptied handle answers false here and in running() alike, so "not running" must not be
    // read as "stopped".
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->quelt()->stopped();
}

bool Engine::failed() const
{
    TQ_ENGINE_OR(false);
    // Two sources of failure are joined: a start that failed, noted by the implementation itself,
    // and a failure reported by quelt(), which is asked only when the first is not set.
    return TQ_ENGINE->startFailed.load() || TQ_ENGINE->quelt()->failed();
}

void Engine::enableInteractiveMode()
{
    TQ_ENGINE_OR();
    TQ_ENGINE->enableInteractiveMode();
}

void Engine::disableInteractiveMode()
{
    TQ_ENGINE_OR();
    TQ_ENGINE->disableInteractiveMode();
}

bool Engine::interactiveModeEnabled() const
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->interactiveMode();
}

void Engine::enableDisplayTransform()
{
    TQ_ENGINE_OR();
    TQ_ENGINE->enableDisplayTransform();
}

void Engine::disableDisplayTransform()
{
    TQ_ENGINE_OR();
    TQ_ENGINE->disableDisplayTransform();
}

bool Engine::displayTransformEnabled() const
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->displayTransformEnabled();
}

void Engine::enableFileWatcher()
{
    TQ_ENGINE_OR();
    // A plain store, not a count: enabling twice and disabling once leaves the watcher off.
    TQ_ENGINE->fileWatcherEnabled = 1;
}

void Engine::disableFileWatcher()
{
    TQ_ENGINE_OR();
    TQ_ENGINE->fileWatcherEnabled = 0;
}

bool Engine::fileWatcherEnabled() const
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->fileWatcherEnabled.load() > 0;
}

bool Engine::writeImage(String pass, String path, unsigned long long depth, String colourSpace)
{
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->quelt()->writeImage(std::move(pass), std::move(path), depth, std::move(colourSpace));
}

StringVector Engine::writtenImages() const
{
    TQ_ENGINE_OR(StringVector());
    return TQ_ENGINE->quelt()->writtenImages();
}

float Engine::pickCameraDistance(int x, int y)
{
    // -1 lies outside the range of real distances, so it can't be taken for a hit at distance 0.
    TQ_ENGINE_OR(-1.0f);
    return TQ_ENGINE->pickCameraDistance(x, y);
}

Node Engine::pickMaterial(int x, int y)
{
    TQ_ENGINE_OR(Node());
    return TQ_ENGINE->pickMaterial(x, y);
}

Node Engine::pickInstance(int x, int y)
{
    TQ_ENGINE_OR(Node());
    return TQ_ENGINE->pickInstance(x, y);
}

unsigned long long Engine::pickInstanceAndMaterial(Node& instance, Node& material, String& id, int x, int y)
{
    // On this early return instance, material and id keep what the caller had in them; only the 0
    // tells that nothing was picked.
    TQ_ENGINE_OR(0ull);
    return TQ_ENGINE->pickInstanceAndMaterial(instance, material, id, x, y);
}

bool Engine::generateRay(math::VecT<3, float>& origin, math::VecT<3, float>& direction, int x, int y)
{
    // As with the picks, origin and direction stay unwritten when this returns false.
    TQ_ENGINE_OR(false);
    return TQ_ENGINE->generateRay(origin, direction, x, y);
}

float Engine::projectNearestRayPointToPivotAxis(math::VecT<3, float> pivot, math::VecT<3, float> axis, int x, int y)
{
    TQ_ENGINE_OR(0.0f);
    return TQ_ENGINE->projectNearestRayPointToPivotAxis(pivot, axis, x, y);
}

void Engine::instancesBoundingBoxes(math::VecT<3, float>& min, math::VecT<3, float>& max, ds::UInt64Vector ids)
{
    // Written out instead of using TQ_ENGINE_OR because there is no return value to signal
    // emptiness: both outputs must be set before leaving.
    if (get() == nullptr) {
        // The inverted box of no instance, as an engine with nothing prepared gives.
        min = math::VecT<3, float>{FLT_MAX, FLT_MAX, FLT_MAX};
        // -FLT_MAX rather than FLT_MIN, which is the smallest positive normal float. With these
        // limits, growing the box by a point at x = -2 gives min(FLT_MAX, -2) = -2 and
        // max(-FLT_MAX, -2) = -2, exactly that point.
        max = math::VecT<3, float>{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        return;
    }
    TQ_ENGINE->instancesBoundingBoxes(min, max, std::move(ids));
}

void Engine::translate(math::VecT<3, float>, float, ds::UInt64Vector)
{
    // Moving instances from the viewport has no effect.
}

#undef TQ_ENGINE

// ---- Without an engine ---------------------------------------------------------------

String Engine::checkMesh(Node mesh)
{
    // The impl:: qualifier is needed: inside the member, the bare name would find
    // Engine::checkMesh itself and recurse.
    return impl::checkMesh(std::move(mesh));
}

StringVector Engine::checkMeshes(NodeVector meshes)
{
    return impl::checkMeshes(std::move(meshes));
}

bool Engine::optimizeMeshes(NodeVector meshes)
{
    return impl::optimizeMeshes(std::move(meshes));
}

bool Engine::optimizeMesh(Node mesh)
{
    // A list of one sends the single mesh through the same code as optimizeMeshes, so the result
    // means the same for both.
    NodeVector one;
    one.push_back(mesh);
    return impl::optimizeMeshes(one);
}

void Engine::setImageMemoryBudget(unsigned long long bytes)
{
    // No engine is passed along, so the budget, in bytes, is not a setting of one particular
    // engine.
    imageio::setImageMemoryBudget(bytes);
}

unsigned long long Engine::imageMemoryBudget()
{
    return imageio::imageMemoryBudget();
}

Version Engine::version()
{
    return queltVersion();
}

unsigned long long Engine::buildDate()
{
    return queltBuildDate();
}

String Engine::thirdPartyLicenseInfo()
{
    return impl::thirdPartyLicenseText();
}

} // namespace tq::quelt_sdk
