// Writes the material-preview scene archive that the library embeds
// (resources/preview/preview.qsz): a studio of a sphere on a body and a base
// before a disk floor, under an image dome, with its two images packed in.
// Regenerating is by hand:
//
//   build/tools/preview_archive_gen resources/preview/preview.qsz
//
// The images are drawn here, so the archive depends on nothing outside the
// repository.

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_vec.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// The extension of path picks the file format. type describes both the stored values and those in
// memory, so pixels go out without conversion; data must hold width * height * channels values,
// tightly packed with the channels interleaved. The calls are chained, so a failed open skips the
// write, and close counts towards the result because a format may finish its file only there.
bool writeImage(fs::path const& path, int width, int height, int channels, OIIO::TypeDesc type, void const* data)
{
    auto out = OIIO::ImageOutput::create(path.string());
    if (!out)
        return false;
    OIIO::ImageSpec const spec(width, height, channels, type);
    return out->open(path.string(), spec) && out->write_image(type, data) && out->close();
}

// A soft studio sky in latitude-longitude: a bright overhead softbox and a
// dim floor, brighter towards the horizon.
bool writeDome(fs::path const& path)
{
    int const w = 128, h = 64;
    std::vector<float> pixels(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples sit at pixel centres, so row 0 lies just under the zenith (about 1.546 rad),
            // row 63 mirrors it below, and no row falls on elevation 0: rows 0 to 31 are sky, 32
            // to 63 floor.
            double const elevation = kPi * (0.5 - (y + 0.5) / h);
            double const azimuth = 2.0 * kPi * (x + 0.5) / w;
            // The base level climbs from 0.35 at the horizon to nearly 1 overhead and is a flat
            // 0.15 below it.
            double v = elevation > 0 ? 0.35 + 0.65 * std::sin(elevation) : 0.15;
            // A Gaussian spot centred 1.1 rad (63 degrees) up, down to 1/e a quarter radian away.
            // The squared sine repeats every half turn, so there are two lobes, at azimuth 0 and
            // pi; midway between them the factor is exp(-4), about 0.018. At a lobe's centre v
            // reaches about 0.93 + 3 = 3.93, more than an 8-bit image could hold.
            double const box = std::exp(-std::pow((elevation - 1.1) * 4.0, 2.0) - std::pow(std::sin(azimuth) * 2.0, 2.0));
            v += 3.0 * box;
            float* p = &pixels[3 * (std::size_t(y) * w + x)];
            p[0] = float(v);
            p[1] = float(v * 0.98);
            p[2] = float(v * 0.95);
        }
    return writeImage(path, w, h, 3, OIIO::TypeDesc::FLOAT, pixels.data());
}

// Concentric rings: the pattern the preview sphere's reflectance shows.
bool writeLogo(fs::path const& path)
{
    int const s = 64;
    std::vector<unsigned char> pixels(std::size_t(s) * s * 3);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            // Distance from the image centre in half-widths: 1 at the middle of an edge, about
            // 1.39 in the corners, where the rings simply run on.
            double const r = std::hypot(x + 0.5 - s / 2.0, y + 0.5 - s / 2.0) / (s / 2.0);
            // Each ring pair is a quarter of the half-width, 8 pixels: 4 bright, then 4 dark. For
            // example r = 0.1 gives 0.4 and is bright, r = 0.2 gives 0.8 and is dark.
            bool const ring = std::fmod(r * 4.0, 1.0) < 0.5;
            unsigned char* p = &pixels[3 * (std::size_t(y) * s + x)];
            p[0] = ring ? 230 : 60;
            p[1] = ring ? 190 : 70;
            p[2] = ring ? 90 : 110;
        }
    return writeImage(path, s, s, 3, OIIO::TypeDesc::UINT8, pixels.data());
}

math::Mat4d translation(double x, double y, double z)
{
    // The offset sits in elements 12 to 14, so elements 0 to 2, 4 to 6 and 8 to 10 say where the
    // x, y and z axes go. The matrices edited by hand in build rely on the same layout.
    math::Mat4d m = math::Mat4d::identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// A square of side `size` in the xz plane at height y, facing up.
void square(Node mesh, double size, double y)
{
    double const h = size / 2;
    std::vector<math::Vec4u> const polygons = {math::Vec4u{{0, 1, 2, 3}}};
    // The corner order makes the square face up: the first edge runs along +z, the second along
    // +x, and their cross product is +y. Reversing the order would turn the normal down.
    std::vector<math::Pos3f> const points = {math::Pos3f{{float(-h), float(y), float(-h)}},
                                            math::Pos3f{{float(-h), float(y), float(h)}},
                                            math::Pos3f{{float(h), float(y), float(h)}},
                                            math::Pos3f{{float(h), float(y), float(-h)}}};
    BufRef polys;
    // The buffer carries a bare pointer, so type must match the vector's element type, and count
    // is in elements: one quad counts as 1, not 4.
    polys.ptr = const_cast<math::Vec4u*>(polygons.data());
    polys.type = DataType::Vec4u;
    polys.count = polygons.size();
    mesh.input(String("polygons")).set(polys);
    BufRef pts;
    pts.ptr = const_cast<math::Pos3f*>(points.data());
    pts.type = DataType::Pos3f;
    pts.count = points.size();
    Input steps = mesh.input(String("steps"));
    // Fills the first step if the mesh already has one, so the points never land behind an
    // existing element.
    Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
    step.input(String("points")).set(pts);
}

// Draws the images, makes the nodes, sets their inputs, connects the textures and writes the
// scene, in that order. Returns false at the first of these steps that reports a failure.
bool build(fs::path const& archive)
{
    fs::path const work = fs::temp_directory_path() / "quelt-preview-archive";
    // Clears what an earlier run may have left, so the folder holds only images drawn by this one.
    fs::remove_all(work);
    fs::create_directories(work);
    if (!writeDome(work / "imageDome.exr") || !writeLogo(work / "sphere.png")) {
        std::fprintf(stderr, "cannot write the preview images in %s\n", work.c_str());
        return false;
    }

    Scene scene;
    if (!scene.loadDefs(String("load-core-nodes-only")))
        return false;
    std::vector<Node> made;
    // Reports a node that could not be made but carries on, so one run names every failing type;
    // the loop after the last call then stops the build before a null node is used.
    auto make = [&](char const* type, char const* name) {
        Node node = scene.createNode(String(type), String(name), String());
        if (node.isNull())
            std::fprintf(stderr, "cannot make %s %s\n", type, name);
        made.push_back(node);
        return node;
    };
    // The order of creation is the archive's own.
    Node sphereObj = make("sphere", "__sphereObj__");
    Node background = make("imageDome", "__background__");
    Node plane = make("xform", "__plane__");
    Node cameraObj = make("camera", "__cameraObj__");
    Node logoTex = make("fileTexture", "__logoTex__");
    Node notes = make("string", "notes");
    Node layer = make("layer", "__layer__");
    Node disk = make("disk", "__disk__");
    Node colorRamp = make("colorRamp", "__colorRamp__");
    Node sphere = make("xform", "__sphere__");
    Node state = make("state", "__state__");
    Node world = make("xform", "__world__");
    Node bodyObj = make("mesh", "__bodyObj__");
    Node camera = make("xform", "__camera__");
    Node settings = make("settings", "__settings__");
    Node quick = make("quickMaterial", "quickMaterial");
    Node response = make("cameraResponse", "cameraResponse");
    Node planeMat = make("orenNayar", "__planeMat__");
    Node body = make("xform", "__body__");
    Node nullFile = make("fileTexture", "__nullFile__");
    Node cameraLocal = make("xform", "__cameraLocal__");
    Node voronoi = make("voronoi", "__voronoi__");
    Node preview = make("xform", "__preview__");
    Node model = make("xform", "__model__");
    Node global = make("global", "global");
    Node sphereMat = make("conductor", "__sphereMat__");
    Node thinLens = make("thinLens", "__thinLens__");
    Node baseObj = make("mesh", "__baseObj__");
    Node base = make("xform", "__base__");
    Node beauty = make("beautyPass", "__beautyPass__");
    Node sensor = make("sensor", "__sensor__");
    for (Node const& n : made)
        if (n.isNull())
            return false;

    auto in = [](Node n, char const* name) { return n.input(String(name)); };
    // Appends, so children stand in the order of the calls.
    auto child = [&](Node parent, Node node) { in(parent, "children").appendElement().set(node); };
    // Overwrites the first step's matrix, adding a step only when there is none; a second call for
    // the same node replaces the placement and does not combine with it.
    auto place = [&](Node xform, math::Mat4d const& m) {
        Input steps = in(xform, "steps");
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("xform")).set(m);
    };

    in(global, "states").appendElement().set(state);
    in(state, "world").set(world);
    in(state, "settings").set(settings);

    // The camera's chain hangs from the world beside the preview node, so a transform on that node
    // moves the objects and the floor but not the camera.
    child(world, camera);
    child(camera, cameraLocal);
    child(cameraLocal, cameraObj);
    // The camera looks along its z axis; it stands back and a little above.
    math::Mat4d view = translation(0, 1.2, -5.5);
    // Negating x and y together is a half turn about z: the viewing direction stays +z, from z =
    // -5.5 towards the origin, and the handedness is kept. Negating only one would mirror the
    // picture.
    view[0] = -1;
    view[5] = -1;
    place(camera, view);
    in(cameraObj, "lens").set(thinLens);
    in(cameraObj, "sensor").set(sensor);
    in(cameraObj, "resolution").set(math::Vec2d{256, 256});
    in(cameraObj, "ev").set(13.0);
    // Needs the lens to have a first step already; unlike place, this line does not append one.
    thinLens.input(String("steps")).input(0ull).input(String("focalLen")).set(85.0);
    in(sensor, "tonemapping").set(response);

    child(world, preview);
    child(preview, model);
    child(model, sphere);
    child(sphere, sphereObj);
    place(sphere, translation(0, 1, 0));
    in(sphere, "material").set(sphereMat);
    child(model, body);
    child(body, bodyObj);
    square(bodyObj, 1.2, 0.0);
    in(body, "material").set(quick);
    child(model, base);
    child(base, baseObj);
    square(baseObj, 1.6, -0.01);
    in(base, "material").set(quick);
    child(preview, plane);
    child(plane, disk);
    in(disk, "radius").set(6.0);
    // The disk lies in its xy plane: turned to lie flat, facing up.
    math::Mat4d flat = math::Mat4d::identity;
    // These four entries form the y and z block, a quarter turn about x that carries the disk's y
    // axis onto the z axis. They belong together: changing only some would flatten or skew the
    // disk.
    flat[5] = 0;
    flat[6] = 1;
    flat[9] = -1;
    flat[10] = 0;
    place(plane, flat);
    in(plane, "material").set(planeMat);

    // Folder, stem and extension are separate inputs; joined, they must name the files drawn at
    // the start of build.
    in(background, "dir").set(String(work.string().c_str()));
    in(background, "file").set(String("imageDome"));
    in(background, "ext").set(String(".exr"));
    in(logoTex, "dir").set(String(work.string().c_str()));
    in(logoTex, "file").set(String("sphere"));
    in(logoTex, "ext").set(String(".png"));
    in(notes, "value").set(String("Material preview studio: the previewed material goes on the sphere; the body and "
                                  "base wear the quick material, the floor a cellular pattern."));
    in(sphereMat, "roughness").set(20.0);
    in(voronoi, "scale").set(4.0);

    in(settings, "camera").set(cameraObj);
    in(settings, "environment").set(background);
    in(settings, "beautyPass").set(beauty);
    in(settings, "outputName").set(String("preview"));
    in(beauty, "samplesLimit").set(0.05);
    (void)layer;
    (void)nullFile;

    // The floor's colour runs from the cell pattern through the ramp into its material, while the
    // rings go straight to the sphere's. The first connection that fails skips the rest.
    bool const linked = in(colorRamp, "value").connect(voronoi.output(String("outValue"))) &&
                        in(planeMat, "reflectance").connect(colorRamp.output(String("outColor"))) &&
                        in(sphereMat, "reflectance").connect(logoTex.output(String("outColor")));
    if (!linked) {
        std::fprintf(stderr, "cannot connect the preview's textures\n");
        return false;
    }
    // A bare file name has an empty parent path, which create_directories would reject, so the
    // current folder stands in for it.
    fs::create_directories(archive.parent_path().empty() ? fs::path(".") : archive.parent_path());
    // The result is kept, not returned at once, so the image folder is removed whether or not the
    // write succeeded, and only after the scene has been written.
    bool const written = scene.write(String(archive.string().c_str()), nullptr);
    fs::remove_all(work);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage, 1 a failed build, so a calling script can tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <archive.qsz>\n", argv[0]);
        return 2;
    }
    if (!build(fs::path(argv[1]))) {
        std::fprintf(stderr, "the preview archive was not written\n");
        return 1;
    }
    return 0;
}
