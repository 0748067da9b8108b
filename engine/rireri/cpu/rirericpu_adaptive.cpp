// The step after every adaptive iteration: converged pixels leave sampling,
// the estimator's figures become one smoothly rising progress value, and on
// request false-colour views of the adaptive sampling are drawn and shown.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/camera/camera.h"
#include "engine/colour/color_gradient.h"
#include "engine/rireri/cpu/rirericpu_camera.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt::rireri::cpu {

namespace {

// The fallback covers only a null node or an absent input; an input that exists is returned as it
// reads, even if its text matches none of the names the callers know.
String settingText(quelt_sdk::Node const& node, char const* name, char const* fallback)
{
    quelt_sdk::Input const in = node ? node.findInput(String(name)) : quelt_sdk::Input();
    return in ? in.asString(true) : String(fallback);
}

// The gradient the settings name; a name of none leaves the choice to the
// drawing operations, which fall back to their own.
ColorGradient const* namedGradient(String const& name)
{
    if (name == String("magma"))
        return &ColorGradientMagma;
    if (name == String("inferno"))
        return &ColorGradientInferno;
    if (name == String("turbo"))
        return &ColorGradientTurbo;
    if (name == String("viridis"))
        return &ColorGradientViridis;
    return nullptr;
}

} // namespace

bool Solver::adaptiveStep(Timer& viewTimer, Timer& reportTimer, ImageFloat& scratch, float& progress, bool& show)
{
    RireriCpuDummy& base = *owner;
    film.camera.update();
    // At ISO 200, an ND factor of 1 and a shutter value of 50 this gives 200 * 0.01 * 1 / 50 =
    // 0.04.
    float const exposure = film.camera.isoFinal() * 0.01f * film.camera.ndFilter() / film.camera.shutterFinal();
    // Without a camera the noise update is skipped, and the estimator below works from the figures
    // the last update left.
    if (camera != nullptr) {
        quelt_sdk::Input const sensorInput = camera->path.leaf().findInput(String("sensor"));
        quelt_sdk::Node const sensor = sensorInput ? sensorInput.asNode(true) : quelt_sdk::Node();
        viewport.sensorNoise.update(film.threads, viewport.vPixelsAlive, xyzImage, sampleImages, film.sampleCounts,
                                    sensorTonemapping(*camera, sensor), exposure);
    }

    // Gathered after the noise update, which is handed the list of live pixels and sets the
    // figures read here.
    ProgressEstimate::Figures f;
    f.alive = static_cast<std::uint32_t>(viewport.vPixelsAlive.size);
    f.unconverged = viewport.sensorNoise.pixelsUnconverged;
    f.samplesUnconverged = viewport.sensorNoise.samplesUnconverged;
    f.maxSamples = viewport.sensorNoise.maxSamples;
    f.averageNoise = viewport.sensorNoise.averageNoise;
    f.elapsed = base.renderTimer.elapsed();
    bool const finished = progressEstimate.step(f, progress);

    // The timer restarts only when a report is due, so short iterations add up: at 0.1 s each, the
    // third one (0.3 s) sets show.
    show = reportTimer.elapsed() > 0.25f;
    if (show)
        reportTimer.start();
    showViews(viewTimer, scratch);
    return finished;
}

void Solver::showViews(Timer& viewTimer, ImageFloat& scratch)
{
    RireriCpuDummy& base = *owner;
    String const view = settingText(settingsNode, "displayImage", "render");
    // Returning here leaves the timer running, so a view chosen after a long spell of "render" is
    // drawn at the next step.
    if (view == String("render") || viewTimer.elapsed() <= 0.25f)
        return;
    ColorGradient const* gradient = namedGradient(settingText(settingsNode, "falseColor", "inferno"));
    String const colorSpace = base.displayColorSpace();
    // The views share film.image1x1, so each must be converted and announced before the next is
    // drawn over it. The flag is cleared first because the output then holds a false-colour view.
    auto deliver = [&](char const* name) {
        outputHoldsBeauty = false;
        film.generateImageRgba8(colorSpace, nullptr, true);
        base.notify(film, String(name));
    };
    bool const all = view == String("all");
    if (all || view == String("level")) {
        viewport.sensorNoise.generateLevelsImage(film.threads, film.image1x1, gradient);
        deliver("level");
    }
    if (all || view == String("samples")) {
        guiding::Viewport::GenerateTotalSamplesImage(film.threads, film.image1x1, film.sampleCounts, gradient, 0);
        deliver("samples");
    }
    if (all || view == String("gini")) {
        viewport.sensorNoise.generateGiniImage(film.threads, film.image1x1, scratch, gradient);
        deliver("gini");
    }
    // Restarted after drawing, so the quarter second between views excludes the time spent making
    // them. An unknown view name draws nothing but still restarts it.
    viewTimer.start();
}

} // namespace tq::quelt::rireri::cpu
