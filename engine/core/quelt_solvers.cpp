// Making, re-configuring, re-rendering and deleting the render core's
// solvers: one per beauty render pass of the render copy.

#include "engine/core/quelt.h"

#include "engine/base/quelt_observer.h"
#include "engine/rireri/cpu/path_threads.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/base/scene_view.h"
#include "engine/solvers/pass_settings.h"
#include "engine/solvers/solver_old.h"
#include "engine/solvers/tiki.h"
#include "engine/util/logdev.h"

#include "core/containers/quelt_arrays.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// `createSolver` tests for `beautyPassDev` and `beautyPassDev2` only inside the branch this opens,
// so those types must count as beauty passes here to get their own parameters.
bool isBeautyPass(quelt_sdk::Node const& pass)
{
    return pass.isTypeOf(String("beautyPass"));
}

// Appends without looking for an earlier entry of the same name. When the list yields no slot, the
// parameter is left out without a message.
void addParameter(Vector<SolverParameter, false>& list, char const* name, String value)
{
    SolverParameter* p = list.add();
    if (p == nullptr)
        return;
    p->name = String(name);
    p->value = std::move(value);
}

String text(bool v)
{
    return String(v ? "true" : "false");
}

} // namespace

// Works in three steps: choose a solver if none was given, send it the pass's settings as text,
// then apply the core's modes and observers. A new solver is not put on the list here;
// `createSolvers` and `reRender` do that. A pass that is no beauty pass gets no new solver, and an
// existing one for it skips the parameters.
SolverOld* Quelt::createSolver(quelt_sdk::Node pass, SolverOld* existing)
{
    // A solver belongs to one pass for life. On a mismatch it is returned unchanged, so the caller
    // still holds a valid pointer.
    if (existing != nullptr && existing->pass != pass) {
        logError("Attempt to re-initialize solver for pass '%s' with pass '%s'.", existing->pass.name().buf(),
                 pass.name().buf());
        return existing;
    }

    quelt_sdk::Node const settings = settingsNode();
    SolverOld* solver = existing;

    if (isBeautyPass(pass)) {
        // The one reading of the pass's settings; the solver receives them
        // as text, already clamped.
        PassSettings const read = PassSettings::read(pass, settings, interactive);
        String const& engineMode = read.engineMode;
        String const& solverName = read.solver;
        double const seconds = read.timeLimitSeconds;
        // A limit of 30 seconds gives "timeLimit"; 0, or anything up to a hundredth of a second,
        // leaves the end to noise or level.
        char const* const endingMode = seconds > 0.01f ? "timeLimit" : "targetNoiseOrLevel";

        // The kind is chosen for a new solver only; an existing one keeps its kind and just
        // receives fresh parameters. Interactive mode is tested first, so it yields a solver even
        // for the mode and solver names that otherwise give none.
        if (solver == nullptr) {
            if (interactive)
                solver = new rireri::cpu::RireriCpuDummy(true, settings, pass, pathThreads.get());
            else if (engineMode == "vadiro" || solverName == "dododave")
                solver = nullptr;
            else if (solverName == "rireri")
                solver = new rireri::cpu::RireriCpuDummy(false, settings, pass, pathThreads.get());
            else
                solver = new Tiki(pass);
        }

        // Parameters reach the solver in the order they are added, and a name may occur twice with
        // the more specific value second. Keep general values ahead of the ones meant to replace
        // them.
        Vector<SolverParameter, false> list;
        auto in = [&pass](char const* name) { return pass.findInput(String(name)); };
        addParameter(list, "endingMode", String(endingMode));
        addParameter(list, "renderLevel", String::format(read.targetLevel));
        addParameter(list, "renderSeconds", String::format(seconds));
        addParameter(list, "writeImgFromLevel", String::format(read.saveImage));
        addParameter(list, "writeQsiFromLevel", String::format(read.saveQsi));
        addParameter(list, "caustics", read.caustics);
        addParameter(list, "causticsComplexity", String::format(read.causticsComplexity));
        addParameter(list, "bouncesDiffuse", String::format(static_cast<unsigned long long>(read.bouncesDiffuse)));
        addParameter(list, "bouncesSpecular", String::format(static_cast<unsigned long long>(read.bouncesSpecular)));
        if (pass.isTypeOf(String("beautyPassDev"))) {
            // The input is in per cent: 25 becomes 0.25, while 150 is held at 1 and -5 at 0.
            double const bias = std::clamp(in("roulette").asReal(true) * 0.01, 0.0, 1.0);
            addParameter(list, "tikiMode", engineMode);
            addParameter(list, "maxPathDepth", String::format(in("indirectBounces").asUInt(true)));
            addParameter(list, "roulette.bias", String::format(bias));
            addParameter(list, "treeModeMaxDepth", String::format(in("treeModeMaxDepth").asUInt(true)));
            addParameter(list, "disableMis", text(in("disableMis").asBool(true)));
            addParameter(list, "uniqueUnion", text(in("uniqueUnion").asBool(true)));
            addParameter(list, "depthImportanceContribution", String::format(in("importanceDepth").asUInt(true)));
            addParameter(list, "depthRadianceContribution", String::format(in("radianceDepth").asUInt(true)));
            addParameter(list, "includeRenderInfo", text(in("includeRenderInfo").asBool(true)));
            addParameter(list, "keepOutputFiles", text(in("keepOutputFiles").asBool(true)));
            addParameter(list, "directionalGuiding", pass.findInput(String("guiding.directionalLights")).asString(true));
            addParameter(list, "dlGuiding", pass.findInput(String("guiding.directLighting")).asString(true));
            addParameter(list, "rrGuiding", pass.findInput(String("guiding.russianRoulette")).asString(true));
        } else {
            // Passes other than `beautyPassDev` start from fixed values. For "vevu" the list then
            // carries `tikiMode` twice, "bpt" followed by "ptmis".
            addParameter(list, "tikiMode", String("bpt"));
            if (solverName == "vevu")
                addParameter(list, "tikiMode", String("ptmis"));
            addParameter(list, "maxPathDepth", String("128"));
            addParameter(list, "treeModeMaxDepth", String("2"));
            addParameter(list, "disableMis", String("false"));
            addParameter(list, "uniqueUnion", String("false"));
            addParameter(list, "depthImportanceContribution", String("2"));
            addParameter(list, "depthRadianceContribution", String("1"));
            addParameter(list, "includeRenderInfo", String("false"));
            addParameter(list, "keepOutputFiles", String("false"));
            // This type sends five of the fixed values again from its own inputs; the rest, such
            // as a path depth of 128, stay fixed.
            if (pass.isTypeOf(String("beautyPassDev2"))) {
                addParameter(list, "tikiMode", engineMode);
                addParameter(list, "disableMis", text(in("disableMis").asBool(true)));
                addParameter(list, "uniqueUnion", text(in("uniqueUnion").asBool(true)));
                addParameter(list, "depthImportanceContribution",
                             String::format(in("importanceDepth").asUInt(true)));
                addParameter(list, "depthRadianceContribution", String::format(in("radianceDepth").asUInt(true)));
            }
        }

        // Left before the modes and observers are applied, as there is nothing to apply them to.
        // Callers take null as "no solver for this pass".
        if (solver == nullptr)
            return nullptr;
        for (std::uint64_t i = 0; i < list.size; ++i)
            solver->parameter(list[i]);
    } else if (solver == nullptr) {
        return nullptr;
    }

    // `interactiveMode` takes and releases `coreMutex` before the observer lock is taken below,
    // which keeps to the lock order.
    solver->interactive = interactiveMode();
    if (displayTransform)
        solver->film.displayTransformEnabled = true;
    std::lock_guard<std::recursive_mutex> lock(coreObserverMutex);
    for (QueltObserver* o : coreObservers)
        solver->subscribe(o);
    return solver;
}

// Brings the solver list in line with the scene's passes. Solvers whose pass is still there are
// re-configured, those of vanished passes deleted and missing ones made, and the list is refilled
// in pass order. Returns true when at least one solver is left.
bool Quelt::createSolvers()
{
    // Taken first as the outermost lock and kept to the end, so every solver set up here gets the
    // same observers. `createSolver` locks it again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> observerLock(coreObserverMutex);
    for (SolverOld* s : solverList())
        s->stopRequest();
    // Nothing may be rendering from here on, because solvers are deleted and re-configured below.
    queue.stop(true, false);

    bool rebuildAll = false;
    {
        // Read and cleared under one lock, so a mode switch that comes later is kept for the next
        // call.
        std::lock_guard<std::mutex> lock(coreMutex);
        rebuildAll = interactiveChanged;
        interactiveChanged = false;
    }
    // The kind of solver depends on the mode, so after a switch none is reused and both lists
    // below stay empty.
    if (rebuildAll)
        deleteSolvers();

    quelt_sdk::NodeVector const passes = sceneView->sdkScene.allPasses();
    if (passes.size() == 0) {
        logError("There are no render passes.");
        return false;
    }

    // Solvers of passes still present are kept for re-configuration.
    ds::Vector<SolverOld*> kept;
    ds::Vector<SolverOld*> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        for (SolverOld* s : solvers) {
            bool present = false;
            for (quelt_sdk::Node const& pass : passes)
                present = present || s->pass == pass;
            (present ? kept : dropped).push_back(s);
        }
        // Until they are appended again, the kept solvers are reachable through `kept` alone.
        solvers.clear();
    }
    for (SolverOld* s : dropped)
        delete s;

    auto append = [this](SolverOld* s) {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        solvers.push_back(s);
    };
    auto solverOf = [](ds::Vector<SolverOld*> const& list, quelt_sdk::Node const& pass) -> SolverOld* {
        for (SolverOld* s : list) {
            if (s->pass == pass)
                return s;
        }
        return nullptr;
    };

    int beautyCount = 0;
    for (quelt_sdk::Node const& pass : passes) {
        bool const beauty = isBeautyPass(pass);
        bool appended = false;
        // Catches a pass that occurs twice among the passes: it already has its solver and must
        // not get a second one.
        if (solverOf(solverList(), pass) != nullptr) {
            beautyCount += beauty ? 1 : 0;
            appended = true;
        } else if (SolverOld* old = solverOf(kept, pass)) {
            append(createSolver(pass, old));
            beautyCount += beauty ? 1 : 0;
            appended = true;
        } else if (beauty) {
            // Counted before the attempt, so a beauty pass that gets no solver still counts for
            // the messages at the end.
            ++beautyCount;
            if (SolverOld* s = createSolver(pass, nullptr)) {
                append(s);
                appended = true;
            }
        } else if (!interactiveMode()) {
            if (SolverOld* s = createSolver(pass, nullptr)) {
                append(s);
                appended = true;
            }
        }
        // With beauty passes A and B, an interactive render stops after A. The count stays at 1,
        // and a kept solver of B is deleted below.
        if (appended && beautyCount > 0 && interactiveMode())
            break;
    }

    // Kept solvers that were not appended again (interactive rendering stops
    // after the first beauty pass) belong to nobody any more.
    ds::Vector<SolverOld*> const current = solverList();
    for (SolverOld* s : kept) {
        if (!current.contains(s))
            delete s;
    }

    bool const ipr = interactiveMode();
    if (beautyCount >= 2)
        logWarning("Rendering more than one beauty pass.");
    if (beautyCount == 0 && ipr)
        logError("IPR requires at least one beauty pass.");
    return !current.empty();
}

// Neither stops nor waits for a render, so the queue has to be stopped beforehand, as
// `createSolvers` does. A solver that has not ended is deleted all the same, with a developer
// warning.
void Quelt::deleteSolvers()
{
    ds::Vector<SolverOld*> owned;
    {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        owned = solvers;
        solvers.clear();
    }
    for (SolverOld* s : owned) {
        if (!s->ended)
            logDevWarning("Deleting solver '%s' before it has ended.", s->pass.name().buf());
        // Must come before the delete, since the solver itself removes its temporary data.
        s->deleteTempQsi();
        delete s;
    }
}

// Stops the whole queue, swaps the one solver and starts it alone. Scene preparation and partition
// build belong to `start` and are not repeated, so the render uses both as they stand.
bool Quelt::reRender(String passName, unsigned long long sceneHash)
{
    for (SolverOld* s : solverList())
        s->stopRequest();
    queue.stop(true, false);

    quelt_sdk::Node const pass = sceneView->sdkScene.findNode(passName);
    SolverOld* old = pass ? findSolver(passName) : nullptr;
    if (old == nullptr) {
        logError("Cannot find solver for pass '%s'.", passName.buf());
        return false;
    }

    // Remembered so that the new solver takes the old one's place: with A, B, C, re-rendering B
    // erases index 1 and inserts there again.
    std::uint64_t index = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        index = solvers.find(old);
        solvers.erase_at(index);
    }
    delete old;

    SolverOld* fresh = createSolver(pass, nullptr);
    // The old solver is gone by now, so after this failure the list is one shorter and the pass
    // has no solver until `createSolvers` runs again.
    if (fresh == nullptr) {
        logError("Cannot create solver for pass '%s'.", passName.buf());
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        solvers.insert(index, fresh);
    }
    ds::Vector<SolverOld*> one;
    one.push_back(fresh);
    // Passed in the list of extra solvers with no beauty solver, even when the pass is a beauty
    // pass, so that nothing else renders.
    return queue.start(nullptr, one, sceneView, sceneHash);
}

} // namespace tq::quelt
