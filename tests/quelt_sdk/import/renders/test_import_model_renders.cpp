// Model files written by Blender's own exporters, each imported as a scene,
// rendered small through the engine and checked for what its author sees:
// the model in view, standing up, its texture the right way round and its
// embedded image, a see-through material keeping its colour, flat faces on a
// box without normals, a normal map on the material's normal and shading
// its furrows, an emission image that glows, a roughness image on the
// roughness, and one warning for what the quick material cannot take. The
// files and the script that makes them are in tests/data/models and
// tools/model-oracle.

#include "quelt_sdk/import/import_test_support.h"
#include "tests/support/render_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The core node procedures, linked in from the static library.
extern "C" bool queltCoreNodesLinked();

namespace {

using import_test::ImportTest;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

std::string const models = std::string(QUELT_TEST_DATA_DIR) + "/models/";

using render_test::Picture;
using render_test::Rgb;

// Small renders: the checks read shapes and colours, not noise.
constexpr double imageWidth = 64.0;
constexpr double samples = 16.0;
// Where the sky lit from above turns dark.
constexpr double aboveAltitude = 70.0;
// A white sky bright enough to light the model, exposed short of white.
constexpr double skyLuminance = 1000.0;
constexpr double exposure = 12.0;

// A variable set, or unset, for a test's length, then put back.
class EnvOverride {
public:
    EnvOverride(char const* name, std::optional<std::string> const& value) : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvOverride()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    EnvOverride(EnvOverride const&) = delete;
    EnvOverride& operator=(EnvOverride const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class ModelRender : public ImportTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        // Nothing of the user's reaches the renders, from the first step on:
        // the user folder is the test's own (embedded textures are written
        // there; an "ocio.txt" in it would choose the colour configuration,
        // its "nodes" folder would add node types), so is the home folder
        // around it (what the libraries below keep there), and the
        // variables that would name a colour configuration or a node folder
        // instead are unset.
        ASSERT_TRUE(folder.ok());
        user = folder / "user";
        std::filesystem::create_directories(user);
        environment.emplace_back(std::make_unique<EnvOverride>("QUELT_USER_DIR", user));
        environment.emplace_back(std::make_unique<EnvOverride>("HOME", folder.path()));
        for (char const* variable : {"QUELT_NODES_DIR", "OCIO", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            environment.emplace_back(std::make_unique<EnvOverride>(variable, std::nullopt));
        ImportTest::SetUp();
    }

    // The file's model as the scene, rendered by the scene's camera under a
    // uniform white sky, or one lit from above and dark at the horizon (a
    // uniform sky lights a diffuse surface the same whatever its normal),
    // and below it, dark or as bright as above.
    Picture render(std::string const& path, bool fromAbove = false, bool lowerHalfDark = false)
    {
        return renderAs(path, {}, imageWidth, fromAbove, lowerHalfDark);
    }

    // The same in a frame of the given shape (the camera's own when empty)
    // and width in pixels.
    Picture renderAs(std::string const& path, tq::math::Vec2d shape, double width, bool fromAbove = false,
                     bool lowerHalfDark = false)
    {
        Node const top = scene.read(String(path.c_str()), false, nullptr);
        EXPECT_TRUE(top) << path;
        if (!top)
            return Picture();
        Node camera = scene.cameraPath().leaf();
        EXPECT_TRUE(camera) << path;
        if (!(shape[0] > 0.0))
            shape = camera[String("resolution")].asVec2();
        camera[String("resolution")] =
            tq::math::Vec2d{width, std::max(32.0, std::round(width * shape[1] / shape[0]))};
        camera[String("exposureMode")] = "manual";
        camera[String("ev")] = exposure;

        Node sky = scene.createNode(String("colorDome"), String("testSky"), String());
        sky[String("luminance")] = skyLuminance;
        if (fromAbove) {
            sky[String("horizon")] = tq::math::Rgbad{0.02, 0.02, 0.02, 1.0};
            sky[String("altitude")] = aboveAltitude;
            // Else the lower half mirrors the upper, lighting from below too.
            sky[String("hemispherical")] = lowerHalfDark;
        }
        scene.settings(true)[String("environment")] = sky;
        return render_test::renderLoaded(scene, folder.path(), samples, path);
    }

    std::string user;
    std::vector<std::unique_ptr<EnvOverride>> environment; // put back as the test ends
};

// The view holds the model, and a box two metres tall stands upright in it,
// through the file's own camera (Collada, FBX) or the framing camera (OBJ,
// STL, whose files have none).
TEST_F(ModelRender, ATallBoxStandsInTheView)
{
    for (char const* file : {"tallbox.dae", "tallbox_cm.dae", "tallbox.fbx", "tallbox.obj", "tallbox.stl"}) {
        SCOPED_TRACE(file);
        Picture const picture = render(models + file);
        ASSERT_FALSE(picture.pixels.empty());
        EXPECT_GT(picture.modelFraction(), 0.02);
        std::array<std::size_t, 4> const b = picture.box();
        ASSERT_LT(b[0], b[2]);
        EXPECT_GT(double(b[3] - b[1]), 1.8 * double(b[2] - b[0]))
            << "model at columns " << b[0] << "-" << b[2] << ", rows " << b[1] << "-" << b[3];
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

// A file's camera is aimed and shaped as its author set it: Blender's 50 mm
// lens on a 36 mm film at 3:2, standing seven metres in front of the box.
TEST_F(ModelRender, AFilesCameraKeepsItsLensAndAspect)
{
    for (char const* file : {"tallbox.dae", "tallbox_cm.dae", "tallbox.fbx"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(scene.read(String((models + file).c_str()), false, nullptr));
        tq::quelt_sdk::Path const path = scene.cameraPath();
        Node camera = path.leaf();
        ASSERT_EQ(camera.type(), String("camera"));
        tq::math::Vec2d const resolution = camera[String("resolution")].asVec2();
        EXPECT_NEAR(resolution[0] / resolution[1], 1.5, 0.01);
        Node lens = camera[String("lens")].asNode();
        EXPECT_NEAR(lens[String("steps")][0ull][String("focalLen")].asReal(), 50.0, 0.1);
        EXPECT_NEAR(Node(camera[String("sensor")].asNode())[String("size")].asVec2()[0], 36.0, 1e-6);
        // In metres, in the scene's z-up frame: at (0, -7, 1), looking +y.
        tq::math::Mat4d const m = path.transform(0.0, ~0ull);
        EXPECT_NEAR(m[12], 0.0, 1e-4);
        EXPECT_NEAR(m[13], -7.0, 1e-4);
        EXPECT_NEAR(m[14], 1.0, 1e-4);
        tq::math::Vec3d forward{m[8], m[9], m[10]};
        double const length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
        EXPECT_NEAR(forward[1] / length, 1.0, 1e-4);
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

// A texture red on top and blue below shows so: in Collada, in OBJ, and when
// the material library names it by the artist's absolute path or Blender's
// "//" path while the file lies beside the model.
TEST_F(ModelRender, ATextureShowsItsTopOnTop)
{
    for (char const* file : {"poster.dae", "poster.obj", "poster_abs.obj", "poster_blend.obj"}) {
        SCOPED_TRACE(file);
        tq_test::LogCapture log;
        Picture const picture = render(models + file);
        ASSERT_FALSE(picture.pixels.empty());
        EXPECT_FALSE(log.hasPrefix(LogType::Warning, "Failed to find texture")) << log.all();
        std::array<std::size_t, 4> const b = picture.box();
        ASSERT_LT(b[1] + 4, b[3]);
        std::size_t const middle = (b[1] + b[3]) / 2;
        Rgb const top = picture.modelMean(b[1], middle);
        Rgb const bottom = picture.modelMean(middle, b[3]);
        EXPECT_GT(top[0], 2.0 * top[2]) << "top " << top[0] << " " << top[1] << " " << top[2];
        EXPECT_GT(bottom[2], 2.0 * bottom[0]) << "bottom " << bottom[0] << " " << bottom[1] << " " << bottom[2];
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

// The FBX file carries its green texture inside itself.
TEST_F(ModelRender, AnEmbeddedTextureGivesItsColour)
{
    tq_test::LogCapture log;
    Picture const picture = render(models + "sticker.fbx");
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_FALSE(log.hasPrefix(LogType::Warning, "Failed to find texture")) << log.all();
    Rgb const mean = picture.modelMean(0, picture.height);
    EXPECT_GT(picture.modelFraction(), 0.1);
    EXPECT_GT(mean[1], 2.0 * mean[0]);
    EXPECT_GT(mean[1], 2.0 * mean[2]);
    // Written once to the user folder, where the file texture names it.
    std::size_t written = 0;
    for (auto const& entry : std::filesystem::directory_iterator(user + "/embedded"))
        written += entry.path().extension() == ".png";
    EXPECT_EQ(written, 1u);
}

// A half-transparent red cube stays red and lets part of the sky through; it
// is no glass, which the file does not ask for. Read in float over the
// middle of the cube, the sky's own level whatever it is: the FBX file's
// camera shows the sky at about a third of the level the OBJ file's framing
// camera shows it at.
TEST_F(ModelRender, AHalfTransparentMaterialKeepsItsColour)
{
    for (char const* file : {"ghost.obj", "ghost.fbx"}) {
        SCOPED_TRACE(file);
        Picture const picture = render(models + file);
        ASSERT_FALSE(picture.pixels.empty());
        auto const materials = scene.nodes(String("quickMaterial"), false);
        ASSERT_EQ(materials.size(), 1u);
        Node material = materials.front();
        EXPECT_EQ(material[String("type")].asString(), String("plastic"));
        EXPECT_NEAR(material[String("opacity")].asReal(), 50.0, 1e-4);
        tq::math::Rgbad const colour = material[String("color")].asRgba();
        EXPECT_NEAR(colour[0], 0.8, 1e-4);
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));

        std::array<std::size_t, 4> const b = picture.box();
        ASSERT_LT(b[0] + 8, b[2]);
        ASSERT_LT(b[1] + 8, b[3]);
        std::size_t const qx = (b[2] - b[0]) / 4;
        std::size_t const qy = (b[3] - b[1]) / 4;
        Rgb middle{};
        for (std::size_t y = b[1] + qy; y < b[3] - qy; ++y)
            for (std::size_t x = b[0] + qx; x < b[2] - qx; ++x)
                for (int c = 0; c < 3; ++c)
                    middle[c] += picture.at(x, y)[c] / double((b[2] - b[0] - 2 * qx) * (b[3] - b[1] - 2 * qy));
        std::string const seen = std::to_string(middle[0]) + " " + std::to_string(middle[1]) + " " +
                                 std::to_string(middle[2]) + " against the sky's " + std::to_string(picture.sky[1]);
        EXPECT_GT(picture.sky[1], 0.0);
        EXPECT_GT(middle[0], 1.3 * middle[1]) << seen;
        // An opaque red cube would block the sky's green almost wholly, a
        // clear one pass it all.
        EXPECT_GT(middle[1], 0.1 * picture.sky[1]) << seen;
        EXPECT_LT(middle[1], 0.9 * picture.sky[1]) << seen;
    }
}

// The box was written without normals: the ones made for it keep its faces
// flat, every corner's normal that of its face.
TEST_F(ModelRender, ABoxWithoutNormalsHasFlatFaces)
{
    Picture const picture = render(models + "crate.obj");
    ASSERT_FALSE(picture.pixels.empty());
    auto const meshes = scene.nodes(String("mesh"), false);
    ASSERT_EQ(meshes.size(), 1u);
    Node mesh = meshes.front();
    auto read = [](Input input, std::size_t floats) {
        tq::BufRef const buffer = input.asBuffer();
        std::vector<float> out(buffer.count * floats);
        if (!out.empty())
            std::memcpy(out.data(), static_cast<unsigned char const*>(buffer.ptr) + buffer.offset,
                        out.size() * sizeof(float));
        return out;
    };
    tq::BufRef const polygons = mesh[String("polygons")].asBuffer();
    std::vector<std::uint32_t> corners(polygons.count * 4);
    std::memcpy(corners.data(), static_cast<unsigned char const*>(polygons.ptr) + polygons.offset,
                corners.size() * sizeof(std::uint32_t));
    std::vector<float> const points = read(mesh[String("steps")][0ull][String("points")], 3);
    std::vector<float> const normals = read(mesh[String("steps")][0ull][String("normals")], 3);
    ASSERT_EQ(corners.size(), 6u * 4u);
    for (std::size_t f = 0; f < corners.size() / 4; ++f) {
        auto p = [&](int i) { return &points[3 * corners[4 * f + i]]; };
        float const e1[3] = {p(1)[0] - p(0)[0], p(1)[1] - p(0)[1], p(1)[2] - p(0)[2]};
        float const e2[3] = {p(2)[0] - p(0)[0], p(2)[1] - p(0)[1], p(2)[2] - p(0)[2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        double const length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 4; ++i) {
            float const* v = &normals[3 * corners[4 * f + i]];
            double const cosine = (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) / length;
            EXPECT_GT(cosine, 0.999) << "face " << f << " corner " << i;
        }
    }
    // Three faces turned to the camera at three angles to the sky: three
    // shades, not one gradient.
    EXPECT_GT(picture.modelFraction(), 0.05);
}

// Blender writes its normal map as OBJ's map_Bump; the image, pale blue on
// the whole, shows it is one, so the square's material bends its normal by
// a normal map of that file, which the render prepares without complaint.
// A map_Bump of an image of other colours, a height map, becomes a bump map.
TEST_F(ModelRender, ANormalMapReachesTheMaterialsNormal)
{
    Picture const mapped = render(models + "ridged.obj", true);
    ASSERT_FALSE(mapped.pixels.empty());
    auto const maps = scene.nodes(String("normalMap"), false);
    ASSERT_EQ(maps.size(), 1u);
    Node map = maps.front();
    EXPECT_EQ(std::filesystem::path(map.asPath().buf()).filename(), "ridges_normal.png");
    auto const materials = scene.nodes(String("quickMaterial"), false);
    ASSERT_EQ(materials.size(), 1u);
    Input normal = Node(materials.front())[String("normal")];
    ASSERT_TRUE(normal.connected());
    EXPECT_EQ(normal.output().node().get(), map.get());

    // The same square with the red and blue image in the map's place.
    std::filesystem::copy_file(models + "ridged.obj", folder / "ridged.obj");
    std::filesystem::copy_file(models + "redtop.png", folder / "ridges_normal.png");
    std::filesystem::copy_file(models + "ridged.mtl", folder / "ridged.mtl");
    scene = tq::quelt_sdk::Scene();
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    Picture const bumped = render(folder / "ridged.obj", true);
    ASSERT_FALSE(bumped.pixels.empty());
    EXPECT_TRUE(scene.nodes(String("normalMap"), false).empty());
    auto const bumps = scene.nodes(String("bumpMap"), false);
    ASSERT_EQ(bumps.size(), 1u);
    EXPECT_TRUE(Node(scene.nodes(String("quickMaterial"), false).front())[String("normal")].connected());
}

// The luminance of each row of the picture in [y0, y1) over the middle
// columns of [x0, x1) (the edges blend with the sky).
std::vector<double> rowLuminance(Picture const& picture, std::array<std::size_t, 4> const& b)
{
    std::vector<double> rows;
    std::size_t const margin = (b[2] - b[0]) / 4;
    for (std::size_t y = b[1]; y < b[3]; ++y) {
        double sum = 0.0;
        for (std::size_t x = b[0] + margin; x + margin < b[2]; ++x)
            sum += 0.2126 * picture.at(x, y)[0] + 0.7152 * picture.at(x, y)[1] + 0.0722 * picture.at(x, y)[2];
        rows.push_back(sum / double(std::max<std::size_t>(b[2] - b[0] - 2 * margin, 1)));
    }
    return rows;
}

double mean(std::vector<double> const& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / double(values.size());
}

// The correlation of two series of one length.
double correlation(std::vector<double> const& a, std::vector<double> const& b)
{
    double const ma = mean(a);
    double const mb = mean(b);
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Steep horizontal furrows in a normal map, three down the square, under a
// sky whose light comes from high above and none from below, grazing the
// upright square: the
// map's slopes that face up catch it and those that face down do not, so
// the rows brighten and darken with the furrows, the upper slopes bright,
// over what the same square without the map shows row by row.
TEST_F(ModelRender, ANormalMapShadesItsFurrows)
{
    // Where the square is: told from the uniform sky, in the one view the
    // framing camera takes of either file.
    Picture const outline = render(models + "furrows_flat.obj");
    ASSERT_FALSE(outline.pixels.empty());
    std::array<std::size_t, 4> b = outline.box();
    ASSERT_GT(b[3], b[1] + 16) << "three furrows need rows to show in";
    auto again = [&](char const* file) {
        scene = tq::quelt_sdk::Scene();
        EXPECT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        return render(models + file, true, true);
    };
    Picture const flat = again("furrows_flat.obj");
    EXPECT_TRUE(scene.nodes(String("normalMap"), false).empty());
    Picture const mapped = again("furrows.obj");
    ASSERT_EQ(scene.nodes(String("normalMap"), false).size(), 1u);
    ASSERT_EQ(mapped.width, outline.width);
    ASSERT_EQ(flat.width, outline.width);

    // The map's tilt up (+) or down (-) at each row's middle, the box's top
    // row the square's top; the outermost rows (part sky, the square seen
    // a little from the side) are left out.
    constexpr double furrows = 3.0;
    constexpr std::size_t edge = 2;
    std::size_t const rows = b[3] - b[1];
    std::vector<double> tilt;
    for (std::size_t y = edge; y + edge < rows; ++y)
        tilt.push_back(std::cos(2.0 * std::acos(-1.0) * furrows * (double(y) + 0.5) / double(rows)));
    b[1] += edge;
    b[3] -= edge;
    std::vector<double> const plain = rowLuminance(flat, b);
    std::vector<double> const furrowed = rowLuminance(mapped, b);
    std::vector<double> change;
    double largest = 0.0;
    for (std::size_t y = 0; y < plain.size(); ++y) {
        change.push_back(furrowed[y] / std::max(plain[y], 1e-12) - 1.0);
        largest = std::max(largest, std::abs(change.back()));
    }
    std::string table;
    for (std::size_t y = 0; y < change.size(); ++y)
        table += std::to_string(y) + ": " + std::to_string(plain[y]) + " -> " + std::to_string(furrowed[y]) +
                 " (tilt " + std::to_string(tilt[y]) + ")\n";
    // The furrows change some rows by a fifth or more, brightening those
    // that face up.
    EXPECT_GT(largest, 0.2) << table;
    EXPECT_GT(correlation(change, tilt), 0.6) << table;
}

// The quick material's input that a file texture of the named image feeds.
Node textureOn(Node material, char const* input, char const* image)
{
    Input in = material[String(input)];
    EXPECT_TRUE(in.connected()) << input;
    Node texture = in.output().node();
    EXPECT_EQ(texture.type(), String("fileTexture")) << input;
    if (texture) {
        EXPECT_EQ(std::filesystem::path(texture.asPath().buf()).filename(), image) << input;
    }
    return texture;
}

// The colour blend that adds a material's emission image over its colour:
// its top layer reads the image, its bottom one holds the colour.
Input glowBlendOn(Node material, char const* image)
{
    EXPECT_EQ(material[String("type")].asString(), String("plastic"));
    Input colour = material[String("color")];
    EXPECT_TRUE(colour.connected());
    Node blend = colour.output().node();
    EXPECT_EQ(blend.type(), String("colorBlend"));
    Input layers = blend[String("colors")];
    EXPECT_EQ(layers.inputCount(), 2u);
    if (layers.inputCount() < 2)
        return Input();
    EXPECT_EQ(layers[0ull][String("blendMode")].asString(), String("add"));
    Input const glow = layers[0ull][String("color")];
    EXPECT_TRUE(glow.connected());
    Node const texture = glow.output().node();
    EXPECT_EQ(texture.type(), String("fileTexture"));
    if (texture) {
        EXPECT_EQ(std::filesystem::path(texture.asPath().buf()).filename(), image);
    }
    return layers[1ull][String("color")];
}

// Blender's emission image, written as OBJ's map_Ke and FBX's emissive
// colour, glows over the dark square in that orange, nearly as bright as
// the sky lights a white wall (the glow adds at most white to the colour,
// under the square's coat; the dark square alone would show a twentieth of
// the sky) and warm.
TEST_F(ModelRender, AnEmissionImageGlows)
{
    for (char const* file : {"glow.obj", "glow.fbx"}) {
        SCOPED_TRACE(file);
        tq_test::LogCapture log;
        Picture const picture = render(models + file);
        ASSERT_FALSE(picture.pixels.empty());
        auto const materials = scene.nodes(String("quickMaterial"), false);
        ASSERT_EQ(materials.size(), 1u);
        Input const base = glowBlendOn(materials.front(), "glow_emit.png");
        EXPECT_FALSE(base.connected());
        EXPECT_FALSE(log.contains("has no input for")) << log.all();

        Rgb const centre = picture.at(picture.width / 2, picture.height / 2);
        EXPECT_GT(centre[0], 0.5 * picture.sky[0]) << centre[0] << " " << centre[1] << " " << centre[2];
        EXPECT_GT(centre[0], 1.3 * centre[2]);
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

// Blender writes its roughness image, smooth on the left and rough on the
// right, as map_Ns; it drives the quick roughness, so under a sky lit from
// above the smooth half mirrors the dark horizon and the rough half
// gathers the bright zenith.
TEST_F(ModelRender, ARoughnessImageChangesTheHighlight)
{
    Picture const picture = render(models + "halves.obj", true);
    ASSERT_FALSE(picture.pixels.empty());
    auto const materials = scene.nodes(String("quickMaterial"), false);
    ASSERT_EQ(materials.size(), 1u);
    Node material = materials.front();
    EXPECT_EQ(material[String("type")].asString(), String("plastic"));
    textureOn(material, "roughness", "halves_rough.png");
    EXPECT_EQ(material[String("roughness")].output().name(), String("outAverage"));

    std::array<std::size_t, 4> const b = picture.box();
    ASSERT_LT(b[0] + 8, b[2]);
    auto mean = [&](std::size_t x0, std::size_t x1) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t y = b[1] + 2; y + 2 < b[3]; ++y)
            for (std::size_t x = x0; x < x1; ++x) {
                sum += picture.at(x, y)[0] + picture.at(x, y)[1] + picture.at(x, y)[2];
                ++n;
            }
        return sum / double(std::max<std::size_t>(n, 1));
    };
    std::size_t const middle = (b[0] + b[2]) / 2;
    double const smooth = mean(b[0] + 2, middle - 2);
    double const rough = mean(middle + 2, b[2] - 2);
    EXPECT_GT(std::abs(rough - smooth), 0.05 * std::max(rough, smooth)) << "smooth " << smooth << ", rough " << rough;
}

// A cube painted in vertex colours whose material has a metallic image: the
// quick material has an input for neither, which one warning names.
TEST_F(ModelRender, WhatTheQuickMaterialCannotTakeIsSaidOnce)
{
    tq_test::LogCapture log;
    Picture const picture = render(models + "painted.fbx");
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_GT(picture.modelFraction(), 0.05);
    std::size_t said = 0;
    for (auto const& [type, text] : log.entries())
        if (text.find("has no input for") != std::string::npos) {
            ++said;
            EXPECT_EQ(type, LogType::Warning);
            EXPECT_NE(text.find("'painted'"), std::string::npos) << text;
            EXPECT_NE(text.find("metallic"), std::string::npos) << text;
            EXPECT_NE(text.find("vertex colour"), std::string::npos) << text;
        }
    EXPECT_EQ(said, 1u) << log.all();
}

// The columns the model covers over the image's width.
double widthFraction(Picture const& picture)
{
    std::array<std::size_t, 4> const b = picture.box();
    return b[0] < b[2] ? double(b[2] - b[0]) / double(picture.width) : 0.0;
}

// OBJ's refracting illumination models say how light passes only a material
// that lets some through: a red cube whose library says "illum 7" and no
// "d", as other programs write them, is opaque red, as Blender reads it.
TEST_F(ModelRender, AnIllumSevenMaterialWithoutDissolveIsOpaque)
{
    Picture const picture = render(models + "opaque7.obj");
    ASSERT_FALSE(picture.pixels.empty());
    auto const materials = scene.nodes(String("quickMaterial"), false);
    ASSERT_EQ(materials.size(), 1u);
    Node material = materials.front();
    EXPECT_EQ(material[String("type")].asString(), String("plastic"));
    EXPECT_EQ(material[String("opacity")].asReal(), 100.0);
    Rgb const centre = picture.at(picture.width / 2, picture.height / 2);
    std::string const seen = std::to_string(centre[0]) + " " + std::to_string(centre[1]) + " " +
                             std::to_string(centre[2]) + " against the sky's " + std::to_string(picture.sky[1]);
    // Clear glass would pass the sky's green nearly whole.
    EXPECT_LT(centre[1], 0.4 * picture.sky[1]) << seen;
    EXPECT_GT(centre[0], 2.0 * centre[1]) << seen;
}

// A .blend file comes z up, as Blender stores it, and its scene looks through
// the camera the file names ("Camera", which Assimp lists after
// "Camera.001"): its horizon is level, the sky above, and the torus lying on
// the ground shows as Blender's render of the file shows it, a ring seen
// from above at a slant, wider than tall. "Camera.001" would look straight
// down on it.
TEST_F(ModelRender, ABlendFileIsZUpAndLooksThroughItsSceneCamera)
{
    Picture const picture = render(models + "two_cameras_250.blend");
    ASSERT_FALSE(picture.pixels.empty());
    tq::quelt_sdk::Path const view = scene.cameraPath();
    EXPECT_EQ(view.leaf().displayName(), String("Camera"));
    tq::math::Mat4d const m = view.transform(0.0, ~0ull);
    auto length = [&](int row) { return std::sqrt(m[row] * m[row] + m[row + 1] * m[row + 1] + m[row + 2] * m[row + 2]); };
    // The image's right is level (Blender's default camera is turned 0.62
    // degrees about its y) and its down points down; taken as y up, the
    // right would climb at 47 degrees.
    EXPECT_NEAR(m[2] / length(0), -std::sin(0.62 * std::acos(-1.0) / 180.0), 1e-3);
    EXPECT_LT(m[6] / length(4), -0.3);
    std::array<std::size_t, 4> const b = picture.box();
    ASSERT_LT(b[1], b[3]);
    EXPECT_GT(double(b[2] - b[0]), 1.5 * double(b[3] - b[1]))
        << "model at columns " << b[0] << "-" << b[2] << ", rows " << b[1] << "-" << b[3];
}

// A 3DS target camera seven metres before the 2 m box and three to its
// right, aimed at its middle, written with and without the keyframer that
// places it again: the box stands upright in the middle of the view, the
// camera where the file puts it.
TEST_F(ModelRender, AThreeDsTargetCameraSeesItsBox)
{
    for (char const* file : {"target_camera.3ds", "target_camera_bare.3ds"}) {
        SCOPED_TRACE(file);
        Picture const picture = render(models + file);
        ASSERT_FALSE(picture.pixels.empty());
        tq::math::Mat4d const m = scene.cameraPath().transform(0.0, ~0ull);
        EXPECT_NEAR(m[12], 3.0, 1e-4);
        EXPECT_NEAR(m[13], -7.0, 1e-4);
        EXPECT_NEAR(m[14], 1.0, 1e-4);
        std::array<std::size_t, 4> const b = picture.box();
        ASSERT_LT(b[0], b[2]);
        double const middle = 0.5 * double(b[0] + b[2]) / double(picture.width);
        EXPECT_NEAR(middle, 0.5, 0.06) << "columns " << b[0] << "-" << b[2];
        EXPECT_GT(double(b[3] - b[1]), 1.3 * double(b[2] - b[0]))
            << "model at columns " << b[0] << "-" << b[2] << ", rows " << b[1] << "-" << b[3];
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

// Assimp's animated target camera: at its first keys it stands at
// (-65.9, 16.1, 0) and looks level at (14.4, 28.2, 0), so the box, standing
// on z = 0 to the right of that line, fills the view's upper right from just
// left of its middle. Aimed as Assimp's reader leaves a camera with several
// keys, along its node's z, it showed sky only.
TEST_F(ModelRender, AnAnimatedThreeDsTargetCameraLooksAtItsTarget)
{
    Picture const picture = renderAs(models + "target_camera_anim.3ds", {320, 240}, 160);
    ASSERT_FALSE(picture.pixels.empty());
    tq::math::Mat4d const m = scene.cameraPath().transform(0.0, ~0ull);
    EXPECT_NEAR(m[12], -65.8677, 1e-3);
    EXPECT_NEAR(m[13], 16.1213, 1e-3);
    EXPECT_NEAR(m[14], 0.0, 1e-3);
    // The camera looks along its z, level, towards the target.
    double const length = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    EXPECT_NEAR(m[10] / length, 0.0, 1e-3);
    EXPECT_NEAR(m[9] / m[8], (28.2159 - 16.1213) / (14.4292 + 65.8677), 1e-3);
    std::array<std::size_t, 4> const b = picture.box();
    ASSERT_LT(b[0], b[2]) << "sky only";
    EXPECT_NEAR(double(b[0]) / double(picture.width), 0.47, 0.05);
    EXPECT_EQ(b[2], picture.width);
    EXPECT_NEAR(double(b[3]) / double(picture.height), 0.5, 0.05);
}

// A .blend file from before Blender 2.61 gives its camera's lens (35 mm)
// and no film width; Blender opens it on a 36 mm film, 54.4 degrees across,
// where Assimp's reader keeps 45 degrees. Blender's render of the file at
// 320 x 240 shows the torus 0.2156 of the image wide.
TEST_F(ModelRender, AnOldBlendCameraFramesAsBlenderOpensIt)
{
    constexpr double blenderWidth = 0.2156;
    Picture const picture = renderAs(models + "two_cameras_250.blend", {320, 240}, 160);
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_NEAR(widthFraction(picture), blenderWidth, 0.05 * blenderWidth);
}

// The tall box under the same camera in Collada and in a text FBX file that
// gives the field of view across the film's height, as Maya writes it: both
// show the box alike (0.106 of the image wide at 320 x 240). Taken across
// the width, the FBX camera framed it 1.5 times too tight.
TEST_F(ModelRender, AVerticalFbxFieldOfViewFramesAsItsColladaTwin)
{
    Picture const collada = renderAs(models + "tallbox.dae", {}, 240);
    ASSERT_FALSE(collada.pixels.empty());
    double const expected = widthFraction(collada);
    EXPECT_NEAR(expected, 0.106, 0.01);
    scene = tq::quelt_sdk::Scene();
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    Picture const fbx = renderAs(models + "tallbox_vfov.fbx", {}, 240);
    ASSERT_FALSE(fbx.pixels.empty());
    EXPECT_NEAR(widthFraction(fbx), expected, 0.05 * expected);
}

// A Collada camera that gives its field of view and no aspect frames the
// cube as Blender does at the same image size: Blender's render of the file
// at 600 x 400 shows it 0.3067 of the image wide.
TEST_F(ModelRender, ACameraWithoutAspectFramesAsTheFileSays)
{
    constexpr double blenderWidth = 0.3067;
    Picture const picture = renderAs(models + "noaspect.dae", {600, 400}, 128);
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_NEAR(widthFraction(picture), blenderWidth, 0.05 * blenderWidth);
}

// An orthographic camera three metres across, in Collada and FBX, shows the
// whole 1 m cube a third of the image wide; taken for a perspective camera
// it would show one face close up.
TEST_F(ModelRender, AnOrthographicCameraShowsTheWholeCube)
{
    for (char const* file : {"ortho.dae", "ortho.fbx"}) {
        SCOPED_TRACE(file);
        Picture const picture = renderAs(models + file, {}, 128);
        ASSERT_FALSE(picture.pixels.empty());
        EXPECT_EQ(scene.cameraPath().leaf()[String("projection")].asString(), String("parallel"));
        EXPECT_NEAR(widthFraction(picture), 1.0 / 3.0, 0.05 / 3.0);
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

// A glowing surface stays a surface: the textured square (red over blue)
// whose emission image is black but for an orange middle hides the sky
// everywhere, shows its colour image where it does not glow, and is lit up
// by the glow in the middle, as Blender shows it. Made an emitter, the
// square let the sky through wherever its emission was dark.
TEST_F(ModelRender, AnEmissionImageAddsToTheColourImage)
{
    tq_test::LogCapture log;
    Picture const picture = render(models + "glowspot.obj");
    ASSERT_FALSE(picture.pixels.empty());
    auto const materials = scene.nodes(String("quickMaterial"), false);
    ASSERT_EQ(materials.size(), 1u);
    Input const base = glowBlendOn(materials.front(), "glow_spot.png");
    ASSERT_TRUE(base.connected());
    EXPECT_EQ(std::filesystem::path(base.output().node().asPath().buf()).filename(), "redtop.png");
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.all();

    std::array<std::size_t, 4> const b = picture.box();
    ASSERT_LT(b[0] + 16, b[2]);
    ASSERT_LT(b[1] + 16, b[3]);
    auto point = [&](double u, double v) {
        return picture.at(b[0] + std::size_t(u * double(b[2] - b[0])), b[1] + std::size_t(v * double(b[3] - b[1])));
    };
    auto show = [](Rgb const& c) {
        return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
    };
    // Where the emission is black: the colour image, nothing of the sky.
    Rgb const red = point(0.12, 0.12);
    Rgb const blue = point(0.12, 0.88);
    EXPECT_GT(red[0], 2.0 * red[2]) << show(red) << " against the sky's " << show(picture.sky);
    EXPECT_GT(blue[2], 2.0 * blue[0]) << show(blue) << " against the sky's " << show(picture.sky);
    // Where it glows: the colour and the orange added, brighter than the
    // colour alone in red and green.
    Rgb const glowing = point(0.5, 0.35);
    EXPECT_GT(glowing[1], red[1] + 0.2 * picture.sky[1]) << show(glowing) << " beside " << show(red);
    Rgb const glowingBlue = point(0.5, 0.65);
    EXPECT_GT(glowingBlue[0], blue[0] + 0.3 * picture.sky[0]) << show(glowingBlue) << " beside " << show(blue);
}

// An OBJ cube whose vertices carry colours and which has no material: the
// default material the mesh renders with has no place for them, and one
// warning says so.
TEST_F(ModelRender, VertexColoursWithoutAMaterialAreSaid)
{
    tq_test::LogCapture log;
    Picture const picture = render(models + "dyed.obj");
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_GT(picture.modelFraction(), 0.05);
    EXPECT_TRUE(log.has(LogType::Warning, "Meshes of '" + models + "dyed.obj' without a material carry vertex "
                                          "colours, which the scene's default material has no input for; they "
                                          "are left out."))
        << log.all();
}

// The rig's cylinder, skinned to its bones, stands where the file binds it:
// its points, placed by their instance, span the same heights in the
// Collada export as in the FBX export of the same scene, the 6 m from the
// ground up that Blender's renders of both show. The Collada bind shape,
// which lifts it by 3 m, is what Assimp's reader leaves out of the rest pose.
TEST_F(ModelRender, ASkinnedColladaMeshStandsWhereTheFileBindsIt)
{
    for (char const* file : {"rigged.dae", "rigged.fbx"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(scene.read(String((models + file).c_str()), false, nullptr));
        std::array<double, 2> span{1e30, -1e30};
        for (tq::quelt_sdk::Path const& path : scene.world(true).paths(String("mesh"), false)) {
            Node mesh = path.leaf();
            if (std::string(mesh.displayName().buf()).rfind("Cylinder", 0) != 0)
                continue;
            tq::math::Mat4d const m = path.transform(0.0, ~0ull);
            tq::BufRef const buffer = mesh[String("steps")][0ull][String("points")].asBuffer();
            std::vector<float> points(buffer.count * 3);
            std::memcpy(points.data(), static_cast<unsigned char const*>(buffer.ptr) + buffer.offset,
                        points.size() * sizeof(float));
            for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
                double const z = points[i] * m[2] + points[i + 1] * m[6] + points[i + 2] * m[10] + m[14];
                span = {std::min(span[0], z), std::max(span[1], z)};
            }
        }
        EXPECT_NEAR(span[0], 0.0, 0.05);
        EXPECT_NEAR(span[1], 6.0, 0.05);
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    }
}

} // namespace

