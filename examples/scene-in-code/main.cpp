// A scene built in code and rendered to a PNG, through the public SDK alone:
//
//     scene-in-code OUTPUT_DIR [--size PIXELS] [--spp SAMPLES]
//
// Two spheres on a checkered floor under a point light, seen through a thin
// lens. The program writes the beauty image (scene-in-code.png) and the scene
// itself (scene-in-code.qsa) into OUTPUT_DIR and prints both paths; the saved
// scene renders the same with quelt-render. Any failure prints one line and
// exits with status 1.

#include <quelt/core/containers/tq_bufref.h>
#include <quelt/core/system/tq_logging.h>
#include <quelt/handles/engine.h>
#include <quelt/handles/quelt_scene_input.h>
#include <quelt/handles/quelt_scene_node.h>
#include <quelt/handles/quelt_scene_output.h>
#include <quelt/handles/quelt_scene_scene.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

// The scene is laid out in metres, z up.
constexpr double kFloorHalfSize = 3.0;
constexpr double kSphereRadius = 0.5;
constexpr double kFloorTiles = 3.0;
// A point light 2.5 m above the spheres. Its intensity and the camera's
// exposure value belong together: the camera's default exposure is that of
// daylight (ev 14), at which a light this size renders black. Each step of ev
// halves the exposure, so ev 4 suits a light of about 100 at a few metres.
constexpr double kLightIntensity = 100.0;
constexpr double kExposureValue = 4.0;

// Until a host subscribes to the log, the library prints it on standard
// error with coloured tags; a subscriber takes it over, here to print it
// plainly on standard error, and drops the library's progress lines
// (LogType::Progress), which are meant for a progress display. Standard
// output is kept for the paths written.
void toStandardError(void*, tq::LogType type, char const* text)
{
    char const* const tags[] = {"[INFO] ", "[WARN] ", "[ERROR] ", ""};
    unsigned const index = static_cast<unsigned>(type);
    if (index < 4)
        std::fprintf(stderr, "%s%s\n", tags[index], text);
}

int g_logContext = 0;

int fail(std::string const& message)
{
    std::fprintf(stderr, "scene-in-code: %s\n", message.c_str());
    return 1;
}

// Creating a node can fail only for an unknown type; every type used here is
// one of the core node document's.
struct Builder {
    Scene scene;

    Node make(char const* type, char const* name)
    {
        Node node = scene.createNode(String(type), String(name), String());
        if (node.isNull())
            std::fprintf(stderr, "scene-in-code: no node type \"%s\"\n", type);
        return node;
    }

    // A transform node under the world holding one child: where things go in
    // the scene graph. Every transform comes with its motion step 0, so the
    // matrix goes into that step rather than a new one.
    Node place(char const* name, math::Mat4d const& matrix, Node child)
    {
        Node xform = make("xform", name);
        xform.input(String("steps")).input(0ull).input(String("xform")).set(matrix);
        xform.input(String("children")).appendElement().set(child);
        scene.world(true).input(String("children")).appendElement().set(xform);
        return xform;
    }
};

math::Mat4d translation(double x, double y, double z)
{
    math::Mat4d m = math::Mat4d::identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// A camera frame at `eye` looking at `target`. The camera looks along its
// local +z with +x to the right of the image and +y down it; the matrix holds
// those axes as its first three columns and the position in elements 12-14.
math::Mat4d lookAt(math::Vec3d eye, math::Vec3d target)
{
    auto normalised = [](math::Vec3d v) {
        double const length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return math::Vec3d{v[0] / length, v[1] / length, v[2] / length};
    };
    auto cross = [](math::Vec3d a, math::Vec3d b) {
        return math::Vec3d{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    math::Vec3d const forward = normalised(math::Vec3d{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    math::Vec3d const right = normalised(cross(forward, math::Vec3d{0, 0, 1}));
    math::Vec3d const down = cross(forward, right);
    math::Mat4d m = math::Mat4d::identity;
    for (int i = 0; i < 3; ++i) {
        m[i] = right[i];
        m[4 + i] = down[i];
        m[8 + i] = forward[i];
        m[12 + i] = eye[i];
    }
    return m;
}

template <class T>
BufRef viewOf(std::vector<T> const& values, DataType type)
{
    BufRef buffer;
    buffer.ptr = const_cast<T*>(values.data());
    buffer.type = type;
    buffer.count = values.size();
    return buffer;
}

// The floor: one square polygon whose UVs run from 0 to kFloorTiles across
// it; the checker draws two by two cells to each unit of UV.
Node floorMesh(Builder& b)
{
    using namespace tq::math;
    Node mesh = b.make("mesh", "floor");
    double const h = kFloorHalfSize;
    std::vector<Vec4u> const polygons = {Vec4u{{0, 1, 2, 3}}};
    std::vector<Pos3f> const points = {Pos3f{{float(-h), float(-h), 0}}, Pos3f{{float(h), float(-h), 0}},
                                       Pos3f{{float(h), float(h), 0}}, Pos3f{{float(-h), float(h), 0}}};
    float const t = float(kFloorTiles);
    std::vector<Vec2f> const uvs = {Vec2f{{0, 0}}, Vec2f{{t, 0}}, Vec2f{{t, t}}, Vec2f{{0, t}}};
    // The mesh copies the arrays it is given.
    mesh.input(String("polygons")).set(viewOf(polygons, DataType::Vec4u));
    Input step = mesh.input(String("steps")).input(0ull);
    step.input(String("points")).set(viewOf(points, DataType::Pos3f));
    step.input(String("uvs")).set(viewOf(uvs, DataType::Vec2f));
    mesh.input(String("normals")).set("flat");
    return mesh;
}

struct Options {
    std::filesystem::path outputDir;
    double size = 256;
    double samplesPerPixel = 16;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if ((arg == "--size" || arg == "--spp") && i + 1 < argc) {
            double const value = std::atof(argv[++i]);
            if (!(value >= 1))
                return false;
            (arg == "--size" ? options.size : options.samplesPerPixel) = value;
        } else if (options.outputDir.empty() && !arg.empty() && arg[0] != '-') {
            options.outputDir = arg;
        } else {
            return false;
        }
    }
    return !options.outputDir.empty();
}

// Waits for the render's end: the engine calls onEnd once the beauty pass
// has written its image, and onError for anything that went wrong.
class EndWaiter : public EngineObserver {
public:
    void onError(String pass, String message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors += std::string(pass.buf()) + ": " + message.buf() + "\n";
    }
    void onEnd(String) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    bool wait(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_ended; });
    }
    std::string errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    std::string m_errors;
};

} // namespace

int main(int argc, char** argv)
{
    tq::subscribeLog(&g_logContext, toStandardError);
    tq::flushStartupMessages();
    Options options;
    if (!parse(argc, argv, options))
        return fail("usage: scene-in-code OUTPUT_DIR [--size PIXELS] [--spp SAMPLES]");

    Builder b;
    // The core node types; a scene without definitions can create no node.
    if (!b.scene.loadDefs(String("load-core-nodes-only")))
        return fail("the core node definitions did not load");
    Node settings = b.scene.settings(true);

    // Camera: a thin lens of 35 mm on the default 30 mm sensor. A pinhole keeps
    // everything in focus; the exposure value fits the light below.
    Node camera = b.make("camera", "camera");
    Node lens = b.make("thinLens", "lens");
    lens.input(String("steps")).input(0ull).input(String("focalLen")).set(35.0);
    camera.input(String("lens")).set(lens);
    camera.input(String("sensor")).set(b.make("sensor", "sensor"));
    camera.input(String("resolution")).set(math::Vec2d{options.size, options.size});
    camera.input(String("pinhole")).set(true);
    camera.input(String("exposureMode")).set("both");
    camera.input(String("ev")).set(kExposureValue);
    b.place("cameraXform", lookAt(math::Vec3d{0.0, -5.5, 2.2}, math::Vec3d{0.0, 0.0, 0.45}), camera);

    // The floor's material takes its colour from a texture: the checker's
    // colour output drives the Lambert material's reflectance.
    Node checker = b.make("checker", "floorChecker");
    checker.input(String("color1")).set(math::Rgbad{{0.1, 0.1, 0.12, 1.0}});
    checker.input(String("color2")).set(math::Rgbad{{0.8, 0.8, 0.75, 1.0}});
    Node floorMaterial = b.make("lambert", "floorMaterial");
    if (!floorMaterial.input(String("reflectance")).connect(checker.output(String("outColor"))))
        return fail("the checker texture did not connect to the floor's reflectance");
    Node floorXform = b.place("floorXform", math::Mat4d::identity, floorMesh(b));
    floorXform.input(String("material")).set(floorMaterial);

    // Two spheres of plain colours; a material set on a transform applies to
    // everything under it.
    struct Ball {
        char const* name;
        double x;
        math::Rgbad colour;
    };
    for (Ball const& ball : {Ball{"red", -0.7, math::Rgbad{{0.8, 0.15, 0.1, 1.0}}},
                             Ball{"blue", 0.7, math::Rgbad{{0.1, 0.25, 0.8, 1.0}}}}) {
        std::string const base = ball.name;
        Node sphere = b.make("sphere", (base + "Sphere").c_str());
        sphere.input(String("radius")).set(kSphereRadius);
        Node material = b.make("lambert", (base + "Material").c_str());
        material.input(String("reflectance")).set(ball.colour);
        Node xform = b.place((base + "Xform").c_str(), translation(ball.x, 0.0, kSphereRadius), sphere);
        xform.input(String("material")).set(material);
    }

    Node light = b.make("pointLight", "light");
    light.input(String("intensity")).set(kLightIntensity);
    b.place("lightXform", translation(0.5, -1.0, 2.5), light);

    // Samples: the beauty pass's limit counts thousands of samples per pixel.
    Node pass = b.make("beautyPass", "beauty");
    pass.input(String("samplesLimit")).set(options.samplesPerPixel / 1000.0);
    pass.input(String("denoiseImage")).set("never");
    settings.input(String("beautyPass")).set(pass);
    settings.input(String("camera")).set(camera);
    settings.input(String("outputName")).set("scene-in-code");
    std::error_code made;
    std::filesystem::create_directories(options.outputDir, made);
    std::filesystem::path const dir = std::filesystem::absolute(options.outputDir);
    settings.input(String("outputDir")).set(dir.string().c_str());

    // The scene as a file: quelt-render renders it the same way.
    std::filesystem::path const sceneFile = dir / "scene-in-code.qsa";
    if (!b.scene.write(String(sceneFile.string().c_str()), nullptr))
        return fail("could not write " + sceneFile.string());

    Engine engine;
    if (!engine.loadScene(b.scene))
        return fail("the engine did not take the scene");
    EndWaiter waiter;
    engine.subscribe(&waiter);
    if (!engine.start())
        return fail("the render did not start");
    // A render of this size takes seconds; the limit is for a stuck machine.
    bool const ended = waiter.wait(std::chrono::seconds(600));
    engine.stop(true, false);
    engine.unsubscribe(&waiter);
    if (!ended)
        return fail("the render did not end");
    if (!waiter.errors().empty())
        return fail(waiter.errors());
    StringVector const written = engine.writtenImages();
    if (written.empty())
        return fail("the render wrote no image");
    for (String const& path : written)
        std::printf("%s\n", path.buf());
    std::printf("%s\n", sceneFile.string().c_str());
    return 0;
}
