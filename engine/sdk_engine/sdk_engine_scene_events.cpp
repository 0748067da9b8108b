// The engine as an observer of its host scene. Added and removed nodes are
// registered with the file watcher whether or not anything renders; during
// an interactive render the edits are queued as actions for the action
// timer; an input change is classified at once and may only be copied into
// the render copy, only refresh the displayed image, or restart the render.
// Event groups hold everything back until the host's batch of edits closes.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt_sdk::impl {

namespace {

bool isA(Node const& node, char const* type)
{
    return !node.isNull() && node.isTypeOf(String(type));
}

bool nameIn(String const& name, std::initializer_list<char const*> names)
{
    for (char const* n : names)
        if (name == String(n))
            return true;
    return false;
}

// The node an input of `node` references, read without evaluation and
// without adding the input.
Node referencedBy(Node const& node, char const* name)
{
    if (node.isNull() || !node.hasInput(String(name), AttrType::Null))
        return Node();
    return node.input(String(name)).asNode(false);
}

StringVector const& ignoredParents()
{
    static StringVector const parents{String("preview"), String("nodeLibs")};
    return parents;
}

// The "elements" lists of a live-lights node's groups that hold any.
ds::Vector<Input> liveLightGroups(Node const& liveLights)
{
    ds::Vector<Input> groups;
    if (!isA(liveLights, "liveLights") || !liveLights.hasInput(String("groups"), AttrType::Null))
        return groups;
    Input const list = liveLights.input(String("groups"));
    for (unsigned long long i = 0; i < list.inputCount(); ++i) {
        Input const group = list.input(i);
        if (group.hasInput(String("elements"), AttrType::Null) && group.input(String("elements")).inputCount() > 0)
            groups.push_back(group.input(String("elements")));
    }
    return groups;
}

String elementId(ds::Vector<Input> const& groups, std::uint64_t group, unsigned long long index)
{
    if (group >= groups.size() || index >= groups[group].inputCount())
        return String();
    return groups[group].input(index).asNode(false).id();
}

// Whether two live-lights nodes group the same lights, by node id.
bool sameLiveLights(Node const& a, Node const& b)
{
    ds::Vector<Input> const ga = liveLightGroups(a);
    ds::Vector<Input> const gb = liveLightGroups(b);
    std::uint64_t const groups = ga.size() > gb.size() ? ga.size() : gb.size();
    for (std::uint64_t g = 0; g < groups; ++g) {
        unsigned long long const na = g < ga.size() ? ga[g].inputCount() : 0;
        unsigned long long const nb = g < gb.size() ? gb[g].inputCount() : 0;
        unsigned long long const n = na > nb ? na : nb;
        for (unsigned long long i = 0; i < n; ++i)
            if (elementId(ga, g, i) != elementId(gb, g, i))
                return false;
    }
    return true;
}

} // namespace

bool Engine::interactiveRenderingRuns() const
{
    return core->numSolvers() != 0 && running && interactiveMode();
}

void Engine::queueAction(Action::Type type, Node node, Input input)
{
    {
        std::lock_guard<std::mutex> lock(actionMutex);
        Action action;
        action.type = type;
        action.node = std::move(node);
        action.input = std::move(input);
        actionQueue.push_back(std::move(action));
    }
    signalActions();
}

void Engine::onNodeAdded(Node node)
{
    if (destroying)
        return;
    watchNode(node);
    if (isA(node, "environment") && interactiveRenderingRuns())
        queueAction(Action::NodeAdded, node, Input());
}

void Engine::onNodeRemoved(Node node)
{
    if (destroying)
        return;
    unwatchNode(node);
    // Every removal is mirrored, though only an environment's addition is:
    // the copy makes its other nodes when an edit first refers to them, but
    // a node it kept after the host let it go would stand in for the next
    // host node of its name, whatever that node's type and values.
    if (interactiveRenderingRuns())
        queueAction(Action::NodeRemoved, node, Input());
}

void Engine::onInputAdded(Input input)
{
    if (!destroying && interactiveRenderingRuns())
        queueAction(Action::InputAdded, input.node(), input);
}

void Engine::onInputRemoved(Input input)
{
    if (!destroying && interactiveRenderingRuns())
        queueAction(Action::InputRemoved, input.node(), input);
}

void Engine::onInputConnected(Input input)
{
    if (!destroying && interactiveRenderingRuns())
        queueAction(Action::InputConnected, input.node(), input);
}

void Engine::onBeginEventGroup()
{
    ++eventGroupDepth;
}

void Engine::onEndEventGroup()
{
    if (--eventGroupDepth == 0 && !destroying) {
        // Work held back while the group was open may go now.
        signalActions();
        if (updateTimer)
            updateTimer->signal();
    }
}

void Engine::onBeginUndoGroup() {}

void Engine::onEndUndoGroup() {}

bool Engine::needsUpdate(Node const& node)
{
    Scene const scene = node.scene(false);
    Node const settings = scene.isNull() ? Node() : scene.settings(false);
    Node const camera = referencedBy(settings, "camera");
    Node const sensor = referencedBy(camera, "sensor");
    Node const lens = referencedBy(camera, "lens");
    Node const region = referencedBy(camera, "region");
    Node const sun = referencedBy(settings, "sun");

    if ((node != camera && isA(node, "camera")) || (node != sensor && isA(node, "sensor")) ||
        (node != lens && isA(node, "lens")) || (node != region && isA(node, "region")) ||
        (node != sun && isA(node, "sun")))
        return false;

    if (isA(node, "xform")) {
        Node const solar = scene.isNull() ? Node() : scene.solarContext();
        if (node != referencedBy(solar, "direction")) {
            NodeVector const children = node.children(0);
            if (children.size() == 1 && isA(children[0], "camera") && children[0] != camera)
                return false;
        }
    }
    return true;
}

void Engine::writeIntoCopy(Scene& renderCopy, Input const& changed, Input copy)
{
    if (changed.type() != AttrType::Node) {
        copy.set(changed);
        keepNumbersFinite(copy);
        return;
    }
    Node const referenced = changed.asNode(false);
    // The copy mirrors the host's input as it is, below the handle's check of
    // the accepted types: a node that does not fit reached the host's scene
    // from a file, and the start names it.
    Node const mirrored = findNode(renderCopy, referenced, !referenced.isNull());
    if (copy.get() != nullptr)
        copy.get()->setNode(mirrored.get());
}

void Engine::onInputChanged(Input input)
{
    if (destroying || input.isNull())
        return;
    // 1. Filters.
    if (core->numSolvers() == 0 || input.isMeta())
        return;
    String const name = input.name();
    if (name.buf()[0] == '_')
        return;
    Node const node = input.node();
    if (!node.isNull() && node.hasInput(String("name"), AttrType::Null) && input == node.input(String("name")))
        return;
    Input const parent = input.parent();
    String const parentName = parent.isNull() ? String() : parent.name();
    // Any depth below a material's preview or the node-library list: their
    // entries are objects, so a member's own parent is the entry, not the
    // list, and the scene writer fills those members while it saves.
    for (Input above = parent; !above.isNull(); above = above.parent()) {
        String const aboveName = above.name();
        for (std::uint64_t i = 0; i < ignoredParents().size(); ++i)
            if (aboveName == ignoredParents()[i])
                return;
    }
    {
        std::lock_guard<std::mutex> lock(nodeFilterMutex);
        if (!nodeFilter.empty()) {
            bool listed = false;
            for (Node const& n : nodeFilter)
                listed = listed || n == node;
            if (!listed)
                return;
        }
    }

    // 2. Context.
    Scene const scene = node.scene(false);
    Node const settings = scene.isNull() ? Node() : scene.settings(false);
    Node const camera = referencedBy(settings, "camera");
    Node const beauty = referencedBy(settings, "beautyPass");
    Node const liveLights = referencedBy(settings, "liveLights");
    Node const sensor = referencedBy(camera, "sensor");
    Node const lens = referencedBy(camera, "lens");
    Scene renderCopy = queltScene()->sdkScene;
    bool const copyUsable = !renderCopy.isNull() && renderCopy != scene && renderCopy.nodeCount() > 0;

    // 3. Copy only.
    bool copyOnly = (isA(node, "settings") &&
                     nameIn(name, {"outputName", "outputDir", "threads", "priority", "iprNavigation"})) ||
                    (isA(node, "beautyPass") &&
                     nameIn(name, {"solver", "targetLevel", "resume", "outputName", "outputExt", "outputDepth",
                                   "colorSpace", "overridePath", "saveImage", "saveQsi"}));
    if (!copyOnly)
        copyOnly = !needsUpdate(node);
    if (copyOnly) {
        if (copyUsable) {
            std::lock_guard<std::mutex> lock(renderCopyMutex);
            Input copy = findInput(renderCopy, input, true);
            if (!copy.isNull())
                writeIntoCopy(renderCopy, input, copy);
        }
        return;
    }

    // 4. Classification.
    bool refresh = false;
    if (!node.isNull() && node == settings) {
        if (nameIn(name, {"colorSpace", "displayImage", "falseColor", "noiseAndGrain", "iprDenoise", "useGpu"}))
            refresh = true;
        else if (name == String("liveLights"))
            refresh = sameLiveLights(referencedBy(renderCopy.settings(true), "liveLights"),
                                     referencedBy(scene.settings(true), "liveLights"));
    } else if (!node.isNull() && node == beauty) {
        refresh = nameIn(name, {"denoiseImage", "denoiserTextureStrength", "targetNoise", "filterOutliers", "real1",
                                "real2", "real3", "real4", "string1", "string2", "string3", "string4"});
    } else if (!node.isNull() && node == camera) {
        if (name == String("exposureMode"))
            refresh = true;
        else if (name == String("ev"))
            refresh = camera.hasInput(String("exposureMode"), AttrType::Null) &&
                      camera.input(String("exposureMode")).asString(false) == String("both");
    } else if (!node.isNull() && node == sensor) {
        if (nameIn(name, {"iso", "sharpness", "tonemapping"})) {
            refresh = true;
        } else if (parentName == String("bloom")) {
            bool rireri = false;
            for (quelt::SolverOld* solver : core->solverList())
                rireri = rireri || solver->isRireriBased();
            refresh = !rireri;
        }
    } else if (isA(node, "postEffect") || isA(node, "tonemapping")) {
        refresh = true;
    } else if (!node.isNull() && node == liveLights) {
        refresh = name == String("multiplier");
    } else if (!node.isNull() && node == lens) {
        refresh = (name == String("diffraction") && parentName == String("aperture")) || parentName == String("filters");
    } else if (isA(node, "lensFilter")) {
        refresh = true;
    }

    // 5. Display refresh.
    if (refresh) {
        if (!copyUsable)
            return;
        Input copy;
        {
            std::lock_guard<std::mutex> lock(renderCopyMutex);
            copy = findInput(renderCopy, input, true);
        }
        if (copy.isNull())
            return;
        {
            std::lock_guard<std::mutex> lock(renderCopyMutex);
            writeIntoCopy(renderCopy, input, copy);
            Node owner = copy.node();
            owner.nodePrep();
        }
        ++displayRefreshes;
        if (updateTimer)
            updateTimer->signal();
        return;
    }

    // 7. Queued update.
    if (!running || !interactiveMode())
        return;
    {
        std::lock_guard<std::mutex> lock(actionMutex);
        ++pendingEdits;
        for (Action const& queued : actionQueue)
            if (queued.type == Action::InputChanged && queued.input == input)
                return;
        Action action;
        action.type = Action::InputChanged;
        action.node = node;
        action.input = input;
        actionQueue.push_back(std::move(action));
        if (sceneInfo.paths.empty() || (isA(node, "xform") && parentName == String("children")))
            sceneInfo.rebuild(hostScene);
    }
    signalActions();
}

} // namespace tq::quelt_sdk::impl
