#include "scene_overrides.h"

#include "atlas_levels.h"
#include "input_assignment.h"
#include "nearest_name.h"
#include "output_files.h"
#include "processors.h"
#include "scene_report.h"

#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/quelt_scene_input.h>
#include <quelt/handles/quelt_scene_node.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace quelt_render {

namespace {

using tq::String;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Scene;

// The pass keeps its sample limit in thousands and its time limit in minutes.
constexpr double kSamplesPerLimitUnit = 1000.0;
constexpr double kSecondsPerMinute = 60.0;
// The engine renders no side shorter than this; --size takes none longer.
constexpr double kSmallestSide = 32.0;
constexpr double kLargestSide = 100000.0;

// A factor or a side as a reader writes it: "300", "0.5".
std::string shortNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

ImageFormat const kFormats[] = {
    {".png", 8}, {".jpg", 8}, {".tif", 16}, {".exr", 32}, {".hdr", 32},
};

// Applies the options in the order their effects depend on one another: the
// camera first (the size and region are its), the solver before the limits
// (the Atlas integrator counts by level), the free --set last, so that it
// has the final word.
class Applier {
public:
    Applier(Scene& scene, Options const& options, Console& console)
        : m_scene(scene), m_options(options), m_console(console), m_settings(scene.settings(true)),
          m_beauty(scene.beautyPass())
    {
    }

    std::string run()
    {
        using Step = std::string (Applier::*)();
        for (Step step : {&Applier::camera, &Applier::solver, &Applier::limits, &Applier::size, &Applier::region,
                          &Applier::output, &Applier::passes, &Applier::renderSwitches, &Applier::assignments,
                          &Applier::processorCount}) {
            std::string const problem = (this->*step)();
            if (!problem.empty())
                return problem;
        }
        return {};
    }

private:
    // Sets a named input of a node the host itself chose; a failure is a
    // scene that lacks what every scene of these node types has.
    template <class T>
    std::string put(Node node, char const* name, T value)
    {
        Input input = node.findInput(String(name));
        if (input.isNull() || !input.set(value))
            return "cannot set " + std::string(node.id().buf()) + "." + name;
        detail(std::string(node.id().buf()) + "." + name + " = " + input.valueToString().buf());
        return {};
    }

    void detail(std::string const& text)
    {
        if (m_console.verbosity() == Verbosity::Verbose)
            m_console.note("set " + text);
    }

    std::string camera()
    {
        if (m_options.camera.empty())
            return {};
        Node const camera = findNamedNode(m_scene, m_options.camera, "camera");
        if (camera.isNull()) {
            std::string names;
            for (Node const& c : m_scene.nodes(String(), false)) {
                if (!c.isTypeOf(String("camera")))
                    continue;
                names += (names.empty() ? "" : ", ") + std::string(c.id().buf());
                if (c.displayName() != c.id())
                    names += std::string(" \"") + c.displayName().buf() + "\"";
            }
            return "the scene has no camera '" + m_options.camera + "' (cameras: " +
                   (names.empty() ? "none" : names) + ")";
        }
        return put(m_settings, "camera", camera);
    }

    bool atlas() const { return m_beauty.findInput(String("solver")).asString() == "atlas"; }

    std::string solver()
    {
        if (m_options.solver.empty())
            return {};
        // The path tracer's own name in the pass.
        char const* const name = m_options.solver == "atlas" ? "atlas" : "rireri";
        return put(m_beauty, "solver", String(name));
    }

    std::string limits()
    {
        if (m_options.samplesPerPixel) {
            unsigned long long const n = *m_options.samplesPerPixel;
            if (atlas()) {
                int const level = atlas::levelFor(n);
                if (level == atlas::kEndlessLevel)
                    return "--spp " + std::to_string(n) + " is more than the Atlas integrator's last level holds (" +
                           std::to_string(atlas::samplesOfLevel(atlas::kEndlessLevel - 1)) + ")";
                if (atlas::samplesOfLevel(level) != n)
                    m_console.note("the Atlas integrator stops by level: --spp " + std::to_string(n) +
                                   " renders level " + std::to_string(level) + ", " +
                                   std::to_string(atlas::samplesOfLevel(level)) + " samples per pixel");
                std::string const problem = put(m_beauty, "targetLevel", static_cast<long long>(level));
                if (!problem.empty())
                    return problem;
            }
            // Thousands, rounded up where the division is not exact, so that
            // the engine's product with a thousand never falls below n.
            double thousands = double(n) / kSamplesPerLimitUnit;
            while (thousands * kSamplesPerLimitUnit < double(n))
                thousands = std::nextafter(thousands, std::numeric_limits<double>::infinity());
            std::string const problem = put(m_beauty, "samplesLimit", thousands);
            if (!problem.empty())
                return problem;
        }
        if (m_options.timeSeconds) {
            // The integrator's ending modes: a time limit replaces the level.
            if (atlas() && m_options.samplesPerPixel)
                m_console.note("with a time limit the Atlas integrator stops by time alone, not at --spp " +
                               std::to_string(*m_options.samplesPerPixel));
            std::string const problem = put(m_beauty, "timeLimit", *m_options.timeSeconds / kSecondsPerMinute);
            if (!problem.empty())
                return problem;
        }
        if (m_options.noiseTarget) {
            if (atlas())
                m_console.note("the Atlas integrator does not stop on noise: --noise changes nothing in its render");
            std::string const problem =
                put(m_beauty, "targetNoise", static_cast<unsigned long long>(*m_options.noiseTarget));
            if (!problem.empty())
                return problem;
        }
        return {};
    }

    Node currentCamera() const { return m_scene.camera(); }

    std::string size()
    {
        if (!m_options.size && !m_options.scale)
            return {};
        Node camera = currentCamera();
        if (camera.isNull())
            return "the scene has no camera to size";
        tq::math::Vec2d resolution{};
        if (m_options.size) {
            resolution = {double(m_options.size->width), double(m_options.size->height)};
        } else {
            double const f = *m_options.scale;
            tq::math::Vec2d const was = camera.findInput(String("resolution")).asVec2();
            resolution = {std::round(was[0] * f), std::round(was[1] * f)};
            if (resolution[0] < kSmallestSide || resolution[1] < kSmallestSide)
                return "--scale " + shortNumber(f) + " makes the image smaller than 32 pixels on a side";
            // The cap of --size holds for a scaled image too.
            if (resolution[0] > kLargestSide || resolution[1] > kLargestSide)
                return "--scale " + shortNumber(f) + " makes the image " + shortNumber(resolution[0]) + "x" +
                       shortNumber(resolution[1]) + ", larger than 100000 pixels on a side";
            // The region is in pixels of the image: it scales with it.
            Node region = camera.findInput(String("region")).asNode();
            if (!region.isNull()) {
                for (char const* name : {"size", "offset"}) {
                    tq::math::Vec2d const v = region.findInput(String(name)).asVec2();
                    std::string const problem =
                        put(region, name, tq::math::Vec2d{std::round(v[0] * f), std::round(v[1] * f)});
                    if (!problem.empty())
                        return problem;
                }
            }
        }
        // A preset would set the resolution back when the camera is evaluated.
        if (camera.findInput(String("preset")).asString() != "custom") {
            std::string const problem = put(camera, "preset", String("custom"));
            if (!problem.empty())
                return problem;
        }
        return put(camera, "resolution", resolution);
    }

    std::string region()
    {
        if (!m_options.region)
            return {};
        Node camera = currentCamera();
        if (camera.isNull())
            return "the scene has no camera to take a region of";
        PixelRegion const& r = *m_options.region;
        tq::math::Vec2u const image = Scene::resolution(camera, false, true);
        if (std::uint64_t(r.x) + r.width > image[0] || std::uint64_t(r.y) + r.height > image[1])
            return "--region " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
                   "," + std::to_string(r.height) + " does not fit in the " + std::to_string(image[0]) + "x" +
                   std::to_string(image[1]) + " image";
        Node region = camera.findInput(String("region")).asNode();
        if (region.isNull()) {
            region = m_scene.createNode(String("region"), String(), String());
            std::string const problem = put(camera, "region", region);
            if (!problem.empty())
                return problem;
        }
        std::string problem = put(region, "size", tq::math::Vec2d{double(r.width), double(r.height)});
        if (problem.empty())
            problem = put(region, "offset", tq::math::Vec2d{double(r.x), double(r.y)});
        return problem;
    }

    std::string output()
    {
        std::string problem;
        std::filesystem::path dir;
        if (!m_options.outputDir.empty())
            dir = std::filesystem::absolute(m_options.outputDir).lexically_normal();
        if (!m_options.output.empty()) {
            std::filesystem::path const file = requestedOutput(m_options);
            ImageFormat const* format = imageFormatOf(file.extension().string());
            if (format == nullptr)
                return "--output '" + m_options.output +
                       "': the extension names no image format (png, jpg, tif, exr or hdr)";
            if (file.stem().empty())
                return "--output '" + m_options.output + "' names no file";
            // A name of dots before the extension ("..png") would be read as
            // a folder and the image would go elsewhere: it is refused.
            if (file.stem() == "." || file.stem() == "..")
                return "--output '" + m_options.output + "': the name before the extension is '" +
                       file.stem().string() + "', which names a folder, not a file";
            dir = file.parent_path();
            String const stem(file.stem().string().c_str());
            // The beauty pass is written under the settings' name unless it
            // has its own; the extra passes add their kind to the settings'.
            for (auto const& [node, name] : {std::pair{m_settings, "outputName"}, std::pair{m_beauty, "outputName"}})
                if (!(problem = put(node, name, stem)).empty())
                    return problem;
            if (!(problem = put(m_beauty, "outputExt", String(format->extension))).empty())
                return problem;
            if (!(problem = put(m_beauty, "outputDepth", format->depth)).empty())
                return problem;
            // The beauty file is named exactly as asked ("box.jpeg", "box.PNG"):
            // a path of its own keeps the extension as written, where the
            // pass's format is one of its list.
            Node path = m_scene.createNode(String("outputImagePath"), String(), String());
            if (path.isNull())
                return "cannot make the path of --output";
            for (auto const& [name, value] :
                 {std::pair{"dir", dir.string()}, std::pair{"file", file.stem().string()},
                  std::pair{"ext", file.extension().string()}})
                if (!(problem = put(path, name, String(value.c_str()))).empty())
                    return problem;
            if (!(problem = put(m_beauty, "overridePath", path)).empty())
                return problem;
        }
        if (dir.empty())
            return {};
        // Made before it is named: the scene falls back to its own folder
        // for an output folder that does not exist.
        if (!prepareOutputDir(dir, problem))
            return problem;
        return put(m_settings, "outputDir", String(dir.string().c_str()));
    }

    std::string passes()
    {
        for (std::string const& type : m_options.passes) {
            Node const def = m_scene.findDef(String(type.c_str()));
            if (!def.isNull() && !recordsAnImage(def))
                return "the renderer records no image for a " + type + " pass; nothing would be written";
            if (def.isNull() || !def.isTypeOf(String("renderPass")) || def.isAbstract() ||
                def.isTypeOf(String("beautyPass"))) {
                std::vector<std::string> const types = extraPassTypes(m_scene);
                std::string const nearest = nearestName(type, types);
                if (!nearest.empty())
                    return "no pass type '" + type + "' (did you mean '" + nearest + "'?)";
                std::string names;
                for (std::string const& t : types)
                    names += (names.empty() ? "" : ", ") + t;
                return "no pass type '" + type + "' (pass types: " + (names.empty() ? "none" : names) + ")";
            }
            Node pass = m_scene.createNode(String(type.c_str()), String(), String());
            if (pass.isNull())
                return "cannot make a " + type + " pass";
            Input list = m_settings.findInput(String("extraPasses"));
            Input element = list.isNull() ? Input() : list.appendElement();
            if (element.isNull() || !element.set(pass))
                return "cannot add the " + type + " pass to the settings";
            detail(std::string(m_settings.id().buf()) + ".extraPasses += " + pass.id().buf());
            // The extra passes are written in the format --output asks for.
            if (ImageFormat const* format = imageFormatOf(std::filesystem::path(m_options.output).extension().string());
                format != nullptr && !m_options.output.empty()) {
                std::string problem = put(pass, "outputExt", String(format->extension));
                if (problem.empty())
                    problem = put(pass, "outputDepth", format->depth);
                if (!problem.empty())
                    return problem;
            }
        }
        return {};
    }

    std::string renderSwitches()
    {
        std::string problem;
        if (m_options.denoise)
            problem = put(m_beauty, "denoiseImage", String(*m_options.denoise ? "atEnd" : "never"));
        // A count of every processor, or of all but some, is made here from
        // the processors this process may use: the engine would count every
        // processor of the machine.
        long long const threads =
            m_options.threads ? *m_options.threads : m_settings.findInput(String("threads")).asInt();
        if (problem.empty() && (m_options.threads || threads <= 0))
            problem = put(m_settings, "threads", threadsFor(threads, usableProcessors()));
        if (problem.empty() && m_options.fresh)
            problem = put(m_beauty, "resume", String("disabled"));
        return problem;
    }

    // A count of every processor, or of all but some, that --set gave the
    // settings is made from the usable processors too, as --threads is.
    std::string processorCount()
    {
        long long const threads = m_settings.findInput(String("threads")).asInt();
        if (threads > 0)
            return {};
        return put(m_settings, "threads", threadsFor(threads, usableProcessors()));
    }

    std::string assignments()
    {
        for (std::string const& assignment : m_options.sets) {
            AssignmentResult const result = assignInput(m_scene, assignment);
            if (!result.problem.empty())
                return "--set " + assignment + ": " + result.problem;
            if (!result.warning.empty())
                m_console.warning("--set " + assignment + ": " + result.warning);
            detail(result.done);
        }
        return {};
    }

    Scene& m_scene;
    Options const& m_options;
    Console& m_console;
    Node m_settings;
    Node m_beauty;
};

} // namespace

std::filesystem::path requestedOutput(Options const& options)
{
    if (options.output.empty())
        return {};
    std::filesystem::path file = options.output;
    if (file.is_relative())
        file = options.outputDir.empty() ? std::filesystem::absolute(file)
                                         : std::filesystem::absolute(options.outputDir) / file;
    return file.lexically_normal();
}

ImageFormat const* imageFormatOf(std::string extension)
{
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".jpeg")
        extension = ".jpg";
    else if (extension == ".tiff")
        extension = ".tif";
    for (ImageFormat const& format : kFormats)
        if (extension == format.extension)
            return &format;
    return nullptr;
}

std::string applyOptions(Scene& scene, Options const& options, Console& console)
{
    return Applier(scene, options, console).run();
}

} // namespace quelt_render
