// The scene kit: engine scenes for the path tracer's tests and benchmarks.

#include "tests/engine/scene_kit.h"

#include "engine/base/quelt_observer.h"
#include "engine/base/tangent_frame.h"
#include "engine/base/update_flags.h"
#include "engine/camera/diaphragm.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/materials/material_layer.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"
#include "core/containers/small_vector_math.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace scene_kit {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

namespace {

constexpr double pi = 3.141592653589793;

// Longer than any build or render a kit makes, in a test or a benchmark: a
// wait that runs out means the event never comes.
constexpr auto kLongestWait = std::chrono::hours(1);

Rgb const white{1.f, 1.f, 1.f};

// A file that cannot be opened and an empty one give the same empty string; the constructor takes
// both as a failure.
std::string readFile(std::string const& path)
{
    std::ifstream file(path);
    if (!file.good())
        return std::string();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Records when the first image reaches the observers.
class FirstImage final : public QueltObserver {
public:
    void onStart(String) override {}
    void onStatus(String, String) override {}
    void onError(String, String) override {}
    void onProgress(String, tq::quelt_sdk::Progress) override {}
    void onImage(String, tq::quelt_sdk::Image) override
    {
        // exchange() returns the old value, so only the first image writes the time. The flag is
        // set before the time is stored, so `at` may be read only once the render has ended and no
        // more images come.
        if (!seen.exchange(true))
            at = std::chrono::steady_clock::now();
    }
    void onPause(String) override {}
    void onStop(String) override {}
    void onAbort(String) override {}
    void onEnd(String) override {}
    void doEvents() override {}

    std::atomic<bool> seen{false};
    // Has a meaning only when `seen` is true.
    std::chrono::steady_clock::time_point at;
};

} // namespace

// Covers x0 to x1 - 1 and y0 to y1 - 1, so (0, 0, 2, 2) averages four pixels. Each pixel counts
// the same, however many samples it got. An empty rectangle gives 0 and not a division by zero.
double Image::meanY(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const
{
    double sum = 0.0;
    std::uint64_t n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x, ++n)
            sum += at(x, y).y;
    return n != 0 ? sum / double(n) : 0.0;
}

// A constructor failure is recorded by fail() and does not throw, so callers learn of it from the
// kit's state. The two early returns leave the kit without an Embree device, which the destructor
// allows for. The core definitions are loaded before the given ones are parsed.
Kit::Kit(std::string const& nodeDefinitions) : m_scene(std::make_unique<Scene>())
{
    tq::quelt_sdk::interfaces::IScene* sdk = m_scene->sdkScene.get();
    if (sdk == nullptr || !sdk->loadDefs(String("load-core-nodes-only"))) {
        fail("the core node definitions do not load");
        return;
    }
    std::string const defs = readFile(nodeDefinitions);
    if (defs.empty() || !sdk->parseDefs(String(defs.c_str()))) {
        fail("the node definitions of " + nodeDefinitions + " do not load");
        return;
    }
    settings = Node(sdk->settings(true));
    beauty = Node(sdk->createNode(String("beautyPass"), String("beauty"), String()));
    cameraNode = Node(sdk->createNode(String("camera"), String("cam"), String()));
    // The chain stops at the first input that refuses its value, and the one message stands for
    // them all.
    bool const linked = settings.findInput("beautyPass").set(beauty) && settings.findInput("camera").set(cameraNode) &&
                        settings.findInput("outputName").set("kit") &&
                        settings.findInput("outputDir").set(String(m_outputDir.path().c_str())) &&
                        beauty.findInput("outputExt").set(".exr");
    if (!linked)
        fail("the settings do not take the beauty pass and the camera");
    // Still reached when the inputs could not be linked; finish() then refuses to build because
    // the failure is on record.
    m_scene->createDefaultsIfNeeded();
    m_scene->embreeDevice = rtcNewDevice(nullptr);
    if (m_scene->embreeDevice == nullptr)
        fail("no Embree device");
    else
        m_scene->spacePartition.initializeEmbreeScene(m_scene->embreeDevice, false);
}

Kit::~Kit()
{
    // The partition was initialised only if there is a device. Freeing it first ends its use of
    // the scene's surfaces and instances while they still exist.
    if (m_scene->embreeDevice != nullptr)
        m_scene->spacePartition.free(*m_scene);
    // Done here and not left to the members' own destruction, so that the scene goes before the
    // others whatever their order of declaration. Its mesh nodes point into m_buffers.
    m_scene.reset();
}

// Keeps the first message, since later failures often follow from the first. Nothing here sets the
// kit back to good.
void Kit::fail(std::string const& what)
{
    if (m_ok)
        m_error = what;
    m_ok = false;
}

// The material has no node behind it; its albedo is given directly. The scene's list holds it, and
// the returned pointer is for placing surfaces with it.
MaterialLambert* Kit::lambert(Rgb albedo)
{
    auto* m = new MaterialLambert(Node());
    m->initialize(albedo);
    *m_scene->materials.add() = m;
    return m;
}

MaterialVolumetric* Kit::volume(Rgb scatteringColour, float scattering, float absorption, float anisotropy)
{
    tq::quelt_sdk::interfaces::IScene* sdk = m_scene->sdkScene.get();
    // The counter is shared with the other materials and with the instances, so the numbers are
    // distinct but need not follow one another.
    std::string const name = "volume" + std::to_string(m_nextHash++);
    Node node(sdk->createNode(String("volumetricMaterial"), String(name.c_str()), String()));
    if (node.isNull()) {
        fail("no volumetricMaterial node");
        return nullptr;
    }
    // The node's densities are per 10 units.
    bool const set = node.findInput("scatteringColor")
                         .set(tq::math::Rgbad{{scatteringColour.r, scatteringColour.g, scatteringColour.b, 1.0}}) &&
                     node.findInput("scatteringDensity").set(double(scattering) * 10.0) &&
                     node.findInput("absorptionDensity").set(double(absorption) * 10.0) &&
                     node.findInput("anisotropy").set(double(anisotropy));
    // The failure is recorded, but a material is still returned. Only a missing node gives null,
    // so the caller has to look at the kit's state as well.
    if (!set)
        fail("the volumetricMaterial node does not take its inputs");
    auto* m = new MaterialVolumetric(node);
    *m_scene->materials.add() = m;
    return m;
}

MaterialStd* Kit::standard(char const* type, std::function<void(Node&)> const& setUp)
{
    tq::quelt_sdk::interfaces::IScene* sdk = m_scene->sdkScene.get();
    std::string const name = std::string(type) + std::to_string(m_nextHash++);
    Node node(sdk->createNode(String(type), String(name.c_str()), String()));
    if (node.isNull()) {
        fail(std::string("no ") + type + " node");
        return nullptr;
    }
    // The inputs have to be set before the materials are made below, because those are built from
    // the node.
    setUp(node);
    auto* m = new MaterialStd(node);
    // The material is added and returned even so; the recorded failure is what stops finish().
    if (m->initFailed)
        fail(std::string("the ") + type + " material does not build");
    *m_scene->materials.add() = m;
    // The Atlas's form of the same node, which its renders put in the path
    // tracer's form's place; a node the layered material cannot build is
    // left to the path tracer (an Atlas render warns of it).
    auto* layered = new MaterialLayer(node);
    *m_scene->materials.add() = layered;
    // Pairs the two forms, which come from one node. A layered form that failed stays in the
    // material list but gets no pair.
    if (!layered->initFailed)
        m_atlasForms.emplace_back(m, layered);
    return m;
}

// Makes a blend over materials that already exist. Each leaf is linked twice: its node goes into
// the blend's inputs, in the order given, and the map leads from that node back to the built
// material. The leaves come from standard(), so each has a node to link.
tq::quelt::MaterialComposition* Kit::blend(bool ordered,
                                           std::vector<std::pair<MaterialStd*, double>> const& leaves)
{
    tq::quelt_sdk::interfaces::IScene* sdk = m_scene->sdkScene.get();
    std::string const name = "blend" + std::to_string(m_nextHash++);
    Node node(sdk->createNode(String("blendMaterial"), String(name.c_str()), String()));
    if (node.isNull()) {
        fail("no blendMaterial node");
        return nullptr;
    }
    bool set = node.findInput(String("mixing")).set(String(ordered ? "ordered" : "unordered"));
    tq::ds::HashMap<Node, tq::quelt::Material*> byNode;
    for (auto const& [leaf, opacity] : leaves) {
        tq::quelt_sdk::Input element = node.findInput(String("materials")).appendElement();
        // The call stands to the left of &&, so it runs even after an earlier input has failed.
        // With the operands swapped, the first failure would skip the rest.
        set = element.input(String("material")).set(leaf->node) && set;
        set = element.input(String("opacity")).set(opacity) && set;
        byNode.set(leaf->node, leaf);
    }
    if (!set)
        fail("the blend's inputs cannot be set");
    auto* m = new tq::quelt::MaterialComposition(node);
    (void)m->initialize(byNode);
    // The result of initialize() is not used; the count decides. With three leaves, fewer than
    // three submaterials means that one was not taken up.
    if (m->subMaterialCount != leaves.size())
        fail("the blend does not hold its materials");
    *m_scene->materials.add() = m;
    return m;
}

// Like the Lambert material, this one has no node and gets its fields directly. The unit scale of
// 1 leaves the radiance as the caller gave it.
EmitterArea* Kit::areaEmitter(Rgb colour, float radiance)
{
    auto* e = new EmitterArea(Node());
    e->baseColor = colour;
    e->energy = radiance;
    e->unitScale = 1.f;
    e->lightFlags = 0;
    *m_scene->materials.add() = e;
    return e;
}

EmitterPoint* Kit::pointEmitter(Rgb colour, float intensity)
{
    auto* e = new EmitterPoint(Node());
    // The white factor is read from the emitter itself and multiplied in double precision before
    // the result is narrowed to float.
    e->lightColor = colour;
    // The point light divides by the radiant white; the area light does not.
    e->intensityScale = static_cast<float>(double(intensity) * e->whiteRadiant);
    *m_scene->materials.add() = e;
    return e;
}

// Puts a surface into the scene under a hash of its own, so instances that share an empty path
// still differ. A failure gives null, and callers have to expect that.
Instance* Kit::place(Intersector& surface, Matrix4d const& placement, Material const& material,
                     tq::quelt_sdk::Path path)
{
    Instance* instance = m_scene->addOrUpdateInstance(path, m_nextHash++, surface, placement, material,
                                                      ElementMaterials(), true, true);
    if (instance == nullptr) {
        fail("an instance could not be added");
        return nullptr;
    }
    // Added to the flags that the scene has already set, so that the object shows for each of
    // these kinds of ray and casts shadows.
    instance->flags |= instanceVisibleToCamera | instanceVisibleInReflection | instanceVisibleInRefraction |
                       instanceVisibleToIndirect | instanceCastShadows | instancePathVisible;
    return instance;
}

Instance* Kit::rectangle(float width, float height, Matrix4d const& placement, Material const& material)
{
    QuadSurface* quad = m_scene->addQuadSurface();
    if (quad == nullptr) {
        fail("no rectangle surface");
        return nullptr;
    }
    // The size is written straight into the surface, so the bounds have to be set to match. A 2 by
    // 4 rectangle covers x from -1 to 1 and y from -2 to 2, flat at z = 0.
    quad->width = width;
    quad->height = height;
    quad->bounds = Bbox{{-0.5f * width, -0.5f * height, 0.f}, {0.5f * width, 0.5f * height, 0.f}};
    return place(*quad, placement, material);
}

// Turns the centre into a pure translation, which stands in the last column, and leaves the rest
// to the other form.
Instance* Kit::sphere(float radius, double3 centre, Material const& material)
{
    Matrix4d m = Matrix4d::identity();
    m.m[0][3] = centre.x;
    m.m[1][3] = centre.y;
    m.m[2][3] = centre.z;
    return sphere(radius, m, material);
}

// The radius is in local units, so a scale in the placement comes on top of it.
Instance* Kit::sphere(float radius, Matrix4d const& placement, Material const& material)
{
    SphereSurface* s = m_scene->addSphereSurface();
    if (s == nullptr) {
        fail("no sphere surface");
        return nullptr;
    }
    s->radius = radius;
    s->bounds = Bbox{{-radius, -radius, -radius}, {radius, radius, radius}};
    return place(*s, placement, material);
}

// The position comes from the matrix alone. The emitter is passed as the instance's material, as
// the area light is for a rectangle.
Instance* Kit::pointLight(double3 at, EmitterPoint const& emitter)
{
    PointSurface* p = m_scene->addPointSurface();
    if (p == nullptr) {
        fail("no point surface");
        return nullptr;
    }
    Matrix4d m = Matrix4d::identity();
    m.m[0][3] = at.x;
    m.m[1][3] = at.y;
    m.m[2][3] = at.z;
    return place(*p, m, emitter);
}

// Unlike the other shapes, a mesh goes through the scene graph: a mesh node under a transform
// under the world, and then a surface built from the path to that node. `quads` is a flat list
// with four point numbers per face.
Instance* Kit::mesh(char const* name, std::vector<float3> const& points, std::vector<std::uint32_t> const& quads,
                    Material const& material, Matrix4d const& placement)
{
    tq::quelt_sdk::interfaces::IScene* sdk = m_scene->sdkScene.get();
    Node node(sdk->createNode(String("mesh"), String(name), String()));
    Node xform(sdk->createNode(String("xform"), String((std::string(name) + "Xf").c_str()), String()));
    Node world(sdk->world(true));
    if (node.isNull() || xform.isNull() || world.isNull()) {
        fail(std::string("no mesh node for ") + name);
        return nullptr;
    }
    // The node has to hang under the world, or there would be no path to build the mesh from. The
    // transform keeps its default matrix, since the placement is given to the instance below.
    xform.findInput("children").appendElement().set(node);
    world.findInput("children").appendElement().set(xform);

    // The node keeps pointers into these until the mesh is built.
    m_buffers.emplace_back(reinterpret_cast<char const*>(points.data()),
                           reinterpret_cast<char const*>(points.data() + points.size()));
    std::vector<char>& pointBytes = m_buffers.back();
    tq::BufRef pointBuffer;
    // Points to the inner vector's own block of memory, which stays where it is even if m_buffers
    // moves its elements to make room for the next buffer.
    pointBuffer.ptr = pointBytes.data();
    pointBuffer.type = tq::DataType::Pos3f;
    pointBuffer.count = points.size();
    m_buffers.emplace_back(reinterpret_cast<char const*>(quads.data()),
                           reinterpret_cast<char const*>(quads.data() + quads.size()));
    std::vector<char>& quadBytes = m_buffers.back();
    tq::BufRef quadBuffer;
    quadBuffer.ptr = quadBytes.data();
    quadBuffer.type = tq::DataType::Vec4u;
    // Counts faces, not numbers: 24 entries make 6 quads.
    quadBuffer.count = quads.size() / 4;
    node.findInput("polygons").set(quadBuffer);
    tq::quelt_sdk::Input steps = node.findInput("steps");
    // Uses the first step if the node already has one, so that the points do not end up in a
    // second step.
    tq::quelt_sdk::Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
    step.input(String("points")).set(pointBuffer);

    tq::quelt_sdk::PathVector const paths = m_scene->sdkScene.pathsTo(node, false);
    Mesh* mesh = m_scene->addMesh();
    // The order of the tests matters: paths[0] is read only when there is exactly one path, and
    // the mesh only when it is not null.
    if (paths.size() != 1 || mesh == nullptr || !mesh->createOrUpdate(paths[0], false) || !mesh->valid) {
        fail(std::string("the mesh ") + name + " does not build");
        return nullptr;
    }
    return place(*mesh, placement, material, paths[0]);
}

// Fills in the sensor by hand, with the whole image as the region to render, and then creates the
// camera. The field of view is the vertical one, in degrees.
void Kit::camera(float3 eye, float3 target, float3 up, float fovDegrees, uint2 resolution)
{
    CameraThinLens& c = m_scene->thinLensCamera;
    Sensor& s = c.sensor;
    s.resolution = resolution;
    s.regionOffset = {0, 0};
    s.regionSize = resolution;
    s.regionFraction = 1.f;
    s.pixelAspect = 1.f;
    float const filmHeight = 0.024f;
    // The film is 24 mm high and its width follows the image: 200 by 100 pixels give 0.048 m.
    // Pixels are therefore square, with the same number per metre both ways. The casts keep the
    // ratio from being an integer division.
    s.filmSize = {filmHeight * float(resolution.x) / float(resolution.y), filmHeight};
    s.sensorSize = s.filmSize;
    s.regionMin = {0.f, 0.f};
    s.regionMax = {float(resolution.x), float(resolution.y)};
    s.halfResolution = {0.5f * float(resolution.x), 0.5f * float(resolution.y)};
    s.pixelsPerMetre = {float(resolution.x) / s.filmSize.x, float(resolution.y) / s.filmSize.y};
    // Half the film height over the tangent of half the angle. At 90 degrees the tangent is 1 and
    // the focal length 0.012 m; a smaller angle gives a longer one.
    float const focal = 0.5f * filmHeight / std::tan(0.5f * fovDegrees * float(pi / 180.0));
    // A pinhole: an aperture far below a pixel's footprint.
    c.create(Node(), false, eye, target, up, focal, new CircularDiaphragm(0.001f), 1.0e6f, 0.01f, 0.0f, 0.0f, false,
             false, false, 0.0f, String("manual"));
    m_scene->camera = &c;
}

// Goes in a fixed order: prepare the scene, start the build, wait for it. A kit that has already
// failed is not built at all. The result also covers failures recorded earlier.
bool Kit::finish()
{
    if (!m_ok)
        return false;
    UpdateFlags flags{};
    flags.geometry = true;
    bool rebuild = false;
    if (!m_scene->prepareToRender(flags, rebuild)) {
        fail("the scene cannot be prepared");
        return false;
    }
    m_scene->spacePartition.build(*m_scene);
    if (!m_scene->spacePartition.waitForBuild(kLongestWait)) {
        fail("the space partition build did not end");
        return false;
    }
    // render() looks at this and does not build again. Objects added after this point need another
    // call to finish() before they can be hit.
    m_built = true;
    return m_ok;
}

// Builds the kit if that has not been done, writes the settings to the nodes, runs one render to
// its end and copies the image out. If the build fails or the wait runs out, the outcome comes
// back without `ended` set.
RenderOutcome Kit::render(RenderSettings const& r)
{
    RenderOutcome out;
    if (!m_built && !finish())
        return out;
    // The input counts in thousands, so 500 samples are written as 0.5.
    beauty.findInput("samplesLimit").set(r.samples / 1000.0);
    beauty.findInput("saveImage").set(static_cast<long long>(-1));
    for (char const* name : {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction", "bouncesScattering",
                             "bouncesVolumetric"})
        beauty.findInput(name).set(r.bounces);
    settings.findInput("threads").set(r.threads);
    // A negative noise target, like a NaN for the two values below, means "not given" and leaves
    // the node alone. The nodes belong to the kit, so a value set for one render also holds for
    // later ones that do not give it.
    if (r.targetNoise >= 0)
        beauty.findInput("targetNoise").set(r.targetNoise);
    if (!std::isnan(r.ev))
        cameraNode.findInput("ev").set(r.ev);
    if (!std::isnan(r.causticSharpness))
        beauty.findInput("causticSharpness").set(r.causticSharpness);

    // Declared before the adapter and so destroyed after it. That matters for the early return
    // below, which leaves the observer subscribed.
    FirstImage first;
    rireri::cpu::RireriCpuDummy dummy(false, settings, beauty);
    dummy.subscribe(&first);
    if (r.observer != nullptr)
        dummy.subscribe(r.observer);
    // Taken before start(), so the measured time includes whatever work the start itself does.
    auto const start = std::chrono::steady_clock::now();
    dummy.start(m_scene->view(), 0);
    if (!dummy.waitForEnd(kLongestWait)) {
        // The adapter stops and joins the render as it goes.
        fail("the render did not end");
        return out;
    }
    auto const end = std::chrono::steady_clock::now();
    dummy.unsubscribe(&first);
    if (r.observer != nullptr)
        dummy.unsubscribe(r.observer);
    out.seconds = std::chrono::duration<double>(end - start).count();
    // Without an image there is no time to report, and the field keeps its initial value.
    if (first.seen.load())
        out.firstImageSeconds = std::chrono::duration<double>(first.at - start).count();
    // Says only that the render came to an end; a render that ended with an error has `failed` set
    // as well.
    out.ended = true;
    out.failed = dummy.failed;
    // The solver belongs to the adapter, which ends with this function, so the callback must not
    // keep the reference.
    if (r.afterRender && dummy.solver != nullptr)
        r.afterRender(*dummy.solver);

    rireri::cpu::Solver const& s = *dummy.solver;
    Vector2d<float3, true> const& sums = s.xyzImage.image;
    Vector2d<unsigned int, true> const& counts = s.film.sampleCounts;
    Image& image = out.image;
    image.width = sums.width;
    image.height = sums.height;
    // Widened before the multiplication, so that the product cannot overflow 32 bits.
    image.xyz.resize(std::size_t(sums.width) * sums.height);
    image.samples.resize(image.xyz.size());
    for (std::uint32_t y = 0; y < sums.height; ++y)
        for (std::uint32_t x = 0; x < sums.width; ++x) {
            std::size_t const i = std::size_t(y) * sums.width + x;
            // The count image may be smaller than the sum image; a pixel outside it counts as
            // having no samples.
            std::uint32_t const n = x < counts.width && y < counts.height ? counts(x, y) : 0u;
            float3 const v = sums(x, y);
            // The film holds sums, so each pixel is divided by its own count: a sum of 12 over 4
            // samples gives 3. A pixel without samples becomes black and not NaN.
            float const k = n != 0 ? 1.f / float(n) : 0.f;
            image.xyz[i] = float3{v.x * k, v.y * k, v.z * k};
            image.samples[i] = n;
            out.paths += n;
        }
    return out;
}

// The last sample pair is fixed, so the same x and y give the same ray each time. The weight and
// the wavelengths are there only because the call asks for them.
void Kit::pixelRay(float3& origin, float3& direction, float x, float y) const
{
    CameraThinLens const& c = m_scene->thinLensCamera;
    SpectralConversion::VectorizedData wavelengths{};
    SpecF weight;
    c.onFastSampleExitingDirection(origin, direction, weight, wavelengths, float2{x, y}, float2{0.5f, 0.5f}, 0);
}

// Needs a finished build, as it does not start one. The two results are written only on a hit, so
// on a miss the caller's values stay. The distance is in units of the direction's length.
bool Kit::trace(float3 origin, float3 direction, std::uint32_t& instance, float& distance) const
{
    RTCRayHit hit;
    m_scene->spacePartition.intersect(hit, origin, direction, 0.f, 1e30f);
    if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    instance = hit.hit.instID[0];
    distance = hit.ray.tfar;
    return true;
}

// ---- Fixtures --------------------------------------------------------------------

Matrix4d placeRectangle(double3 centre, double3 normal, double3 tangent)
{
    // Makes tangent, bitangent and normal a right-handed set. With normal (0, 0, 1) and tangent
    // (1, 0, 0) it is (0, 1, 0), and the matrix does not rotate. The two inputs must be
    // perpendicular and of length 1, or the rectangle comes out scaled or skewed.
    double3 const bitangent = cross(normal, tangent);
    Matrix4d m = Matrix4d::identity();
    double3 const columns[3] = {tangent, bitangent, normal};
    // As columns, they send local x to the tangent, y to the bitangent and z to the normal, so a
    // rectangle faces along `normal`.
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = columns[c].x;
        m.m[1][c] = columns[c].y;
        m.m[2][c] = columns[c].z;
    }
    m.m[0][3] = centre.x;
    m.m[1][3] = centre.y;
    m.m[2][3] = centre.z;
    return m;
}

// Lines the cube from -1 to 1 with area lights that face inwards, split by split on each of the
// six faces. All of them share one emitter, so the radiance is the same everywhere.
FurnaceBox furnaceBox(Kit& kit, int split, float radiance)
{
    FurnaceBox box;
    EmitterArea const* light = kit.areaEmitter(white, radiance);
    // Each face by its outward normal and a tangent across it.
    struct Face {
        double3 out, tangent;
    };
    Face const faces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}},
                           {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    double const cell = 2.0 / split;
    for (Face const& f : faces) {
        double3 const in{-f.out.x, -f.out.y, -f.out.z};
        // The same product that placeRectangle() forms, so the grid runs along the edges of its
        // cells and they meet without overlap.
        double3 const b = cross(in, f.tangent);
        for (int i = 0; i < split; ++i)
            for (int j = 0; j < split; ++j) {
                // The centre of cell i: with split = 2 a cell is 1 wide and the centres are at
                // -0.5 and 0.5.
                double const s = -1.0 + (i + 0.5) * cell;
                double const t = -1.0 + (j + 0.5) * cell;
                double3 const c{f.out.x + s * f.tangent.x + t * b.x, f.out.y + s * f.tangent.y + t * b.y,
                                f.out.z + s * f.tangent.z + t * b.z};
                box.lights.push_back(
                    kit.rectangle(float(cell), float(cell), placeRectangle(c, in, f.tangent), *light));
            }
    }
    return box;
}

// Returns the first object of that name. An object whose mesh could not be built was never listed,
// so it gives null as well.
Instance* CornellBox::find(std::string const& name) const
{
    for (auto const& [n, i] : objects)
        if (n == name)
            return i;
    return nullptr;
}

// Takes the first place that has the file. An empty result means that neither has it, and the
// caller has to check for that.
std::string cornellBoxObj()
{
    for (char const* candidate : {"/usr/share/doc/embree3/models/cornell_box.obj",
                                  "/usr/share/doc/embree-tools/models/cornell_box.obj"})
        if (std::filesystem::exists(candidate))
            return candidate;
    return std::string();
}

// Reads the few OBJ statements it needs, builds one mesh per object and adds the light and the
// camera. A file that does not open gives an empty box without light or camera, and no failure is
// recorded in the kit.
CornellBox cornellBox(Kit& kit, std::string const& objPath, uint2 resolution, float intensity)
{
    CornellBox box;
    std::ifstream file(objPath);
    if (!file.good())
        return box;
    std::map<std::string, Rgb> const albedos{{"white", Rgb{1.f, 1.f, 1.f}},
                                             {"red", Rgb{1.f, 0.f, 0.f}},
                                             {"green", Rgb{0.f, 1.f, 0.f}},
                                             {"blue", Rgb{0.f, 0.f, 1.f}}};
    std::map<std::string, Material const*> materials;
    std::vector<float3> vertices;
    struct Object {
        std::string name;
        std::string material;
        std::vector<std::uint32_t> faces; // four global vertex numbers each
    };
    std::vector<Object> objects;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        // Other keywords are passed over. Materials and faces count only after the first object
        // line, and an object keeps the last material named for it.
        if (key == "v") {
            float3 p{};
            in >> p.x >> p.y >> p.z;
            vertices.push_back(p);
        } else if (key == "o") {
            objects.push_back(Object{});
            in >> objects.back().name;
        } else if (key == "usemtl" && !objects.empty()) {
            in >> objects.back().material;
        } else if (key == "f" && !objects.empty()) {
            std::vector<std::uint32_t> face;
            std::string token;
            while (in >> token) {
                // strtol() stops at the first slash, so "7/1/3" gives the vertex number 7.
                long const k = std::strtol(token.c_str(), nullptr, 10);
                // OBJ counts from 1, and negative numbers count back from the latest vertex. After
                // 8 vertices, 1 becomes 0 and -1 becomes 7. A 0 becomes -1 and is dropped by the
                // range test.
                long const index = k < 0 ? long(vertices.size()) + k : k - 1;
                if (index >= 0 && index < long(vertices.size()))
                    face.push_back(std::uint32_t(index));
            }
            // Meshes here take quads only, so a triangle repeats its last vertex: 0 1 2 becomes 0
            // 1 2 2. Faces with any other number of vertices are skipped.
            if (face.size() == 3)
                face.push_back(face.back());
            if (face.size() == 4)
                objects.back().faces.insert(objects.back().faces.end(), face.begin(), face.end());
        }
    }
    for (Object const& o : objects) {
        if (o.faces.empty())
            continue;
        // A new name gets a null entry, which is then filled through this reference, so objects
        // with the same material name share one material. Names without an albedo in the table
        // become white.
        Material const*& material = materials[o.material];
        if (material == nullptr) {
            auto const found = albedos.find(o.material);
            material = kit.lambert(found != albedos.end() ? found->second : white);
        }
        // The object's own points, numbered in first use.
        std::map<std::uint32_t, std::uint32_t> local;
        std::vector<float3> points;
        std::vector<std::uint32_t> quads;
        for (std::uint32_t v : o.faces) {
            // emplace() leaves an existing entry alone, so a vertex is copied only at its first
            // use. The global numbers 10 11 12 13 10 become 0 1 2 3 0.
            auto const [at, added] = local.emplace(v, std::uint32_t(points.size()));
            if (added)
                points.push_back(vertices[v]);
            quads.push_back(at->second);
        }
        if (Instance* i = kit.mesh(o.name.c_str(), points, quads, *material))
            box.objects.emplace_back(o.name, i);
    }
    box.light = kit.pointLight(double3{213, 300, 227}, *kit.pointEmitter(white, intensity));
    // Looks along +z from 800 units before z = 0. There the view is 2 * 800 * tan(18.5 degrees),
    // or about 535 units, high.
    kit.camera(float3{278.f, 273.f, -800.f}, float3{278.f, 273.f, 0.f}, float3{0.f, 1.f, 0.f}, 37.f, resolution);
    return box;
}

// Lies in the plane z = 0 around the origin, with its normal along +z and the same albedo in all
// three channels.
Instance* lambertPlane(Kit& kit, float size, float albedo)
{
    return kit.rectangle(size, size, Matrix4d::identity(), *kit.lambert(Rgb{albedo, albedo, albedo}));
}

Instance* box(Kit& kit, char const* name, double3 centre, double3 half, tq::quelt::Material const& material)
{
    // The bits of k choose the side: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is thus at
    // +x, -y, +z.
    std::vector<float3> points;
    for (int k = 0; k < 8; ++k)
        points.push_back({float(centre.x + ((k & 1) ? half.x : -half.x)), float(centre.y + ((k & 2) ? half.y : -half.y)),
                          float(centre.z + ((k & 4) ? half.z : -half.z))});
    // The faces in order are -z, +z, -y, +y, -x and +x. Each is wound so that its normal points
    // outwards; for 4 5 7 6 the edges run along +x and then +y, which gives +z.
    std::vector<std::uint32_t> const quads = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    return kit.mesh(name, points, quads, material);
}

// The light sits at the centre, so all of its light starts inside the closed surface.
ClosedSphere closedSphere(Kit& kit, float radius, float albedo, float intensity)
{
    ClosedSphere s;
    s.sphere = kit.sphere(radius, double3{0, 0, 0}, *kit.lambert(Rgb{albedo, albedo, albedo}));
    s.light = kit.pointLight(double3{0, 0, 0}, *kit.pointEmitter(white, intensity));
    return s;
}

// Puts a square with sides of 1000 two units in front of the eye, facing back at it. From there it
// reaches almost 90 degrees to each side along its axes. Eye and target must differ, since the
// direction is divided by its length.
Instance* viewFillingEmitter(Kit& kit, float3 eye, float3 target, float radiance)
{
    double3 const d{double(target.x - eye.x), double(target.y - eye.y), double(target.z - eye.z)};
    double const len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    double3 const n{-d.x / len, -d.y / len, -d.z / len};
    // Any tangent across the normal will do for a square this large.
    double3 t = std::fabs(n.x) < 0.9 ? double3{0, -n.z, n.y} : double3{-n.z, 0, n.x};
    // Both forms are perpendicular to n, and the choice keeps them away from zero length: for n =
    // (1, 0, 0) the first would be the zero vector. Below 0.9 its length is at least about 0.44.
    double const tl = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    t = double3{t.x / tl, t.y / tl, t.z / tl};
    double3 const c{eye.x - 2.0 * n.x, eye.y - 2.0 * n.y, eye.z - 2.0 * n.z};
    return kit.rectangle(1000.f, 1000.f, placeRectangle(c, n, t), *kit.areaEmitter(white, radiance));
}

// Two rooms of 2 by 2 by 2 meet at x = 0, where a square opening with side `gap` joins them. The
// light is in the room at +x and the camera in the one at -x, so light reaches the visible room
// only through the opening. The gap has to lie between 0 and 2.
GapScene gapScene(Kit& kit, uint2 resolution, float gap, float albedo, float radiance)
{
    GapScene g;
    Material const& wall = *kit.lambert(Rgb{albedo, albedo, albedo});
    struct Panel {
        double3 centre, normal, tangent;
        float width, height;
    };
    // Half the opening. With a gap of 0.2 it is 0.1, and the upper strip has its centre at 0.55
    // and a height of 0.9, so it covers z from 0.1 to 1. The strips beside the opening are only as
    // high as the gap.
    double const h = 0.5 * gap;
    // Floor, ceiling and the long side walls span both rooms; the end walls
    // close them; the dividing wall is four strips around the opening.
    Panel const panels[] = {
        {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, 4.f, 2.f},
        {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, 4.f, 2.f},
        {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, 4.f, 2.f},
        {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, 4.f, 2.f},
        {{-2, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.f, 2.f},
        {{2, 0, 0}, {-1, 0, 0}, {0, 1, 0}, 2.f, 2.f},
        {{0, 0, 0.5 * (1.0 + h)}, {-1, 0, 0}, {0, 1, 0}, 2.f, float(1.0 - h)},
        {{0, 0, -0.5 * (1.0 + h)}, {-1, 0, 0}, {0, 1, 0}, 2.f, float(1.0 - h)},
        {{0, 0.5 * (1.0 + h), 0}, {-1, 0, 0}, {0, 1, 0}, float(1.0 - h), gap},
        {{0, -0.5 * (1.0 + h), 0}, {-1, 0, 0}, {0, 1, 0}, float(1.0 - h), gap},
    };
    for (Panel const& p : panels)
        g.walls.push_back(kit.rectangle(p.width, p.height, placeRectangle(p.centre, p.normal, p.tangent), wall));
    constexpr float kLightSide = 0.6f;
    // Hangs 0.01 below the ceiling and faces down, so that the two surfaces do not lie in one
    // plane.
    g.light = kit.rectangle(kLightSide, kLightSide, placeRectangle({1.3, 0, 0.99}, {0, 0, -1}, {1, 0, 0}),
                            *kit.areaEmitter(white, radiance));
    // Up is +z here, since the floor and the ceiling are the panels at z = -1 and z = 1.
    kit.camera(float3{-1.8f, -0.7f, -0.4f}, float3{0.f, 0.2f, 0.f}, float3{0.f, 0.f, 1.f}, 70.f, resolution);
    return g;
}

} // namespace scene_kit
