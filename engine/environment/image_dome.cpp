// The image dome and its emitter: the image loaded through the shared cache,
// its texels turned into spectral radiance scaled so that a white texel has
// the dome's luminance, the screen mappings for camera rays, and the light
// paths the older integrator starts from the dome.

#include "engine/environment/image_dome.h"

#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/camera/camera.h"
#include "engine/images/image_file_system.h"
#include "engine/sampling/concentric_disk.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/base/scene_view.h"
#include "engine/util/logdev.h"
#include "engine/util/math_constants.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/film_fit.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::quelt {

namespace {

// Both horizon tests use this margin, so an exactly horizontal direction (z = 0) already counts as
// below and is black under a hemispherical dome.
constexpr float belowHorizon = 1e-6f;
// π / 512: 4π / 2048, the cell area of a unit sphere over the row fraction.
constexpr float cellAreaPerRadius2 = 0.0061359233f;
// One albedo serves every bin, so preparing the sky states fits the model once and copies that
// state to the other bins.
constexpr double turbidityOfSun = 3.0;
constexpr double albedoOfSun = 0.2;
// Light paths leave a disc through the scene centre, starting just past the
// dome so that they cross the whole scene.
constexpr double lightPathStart = 1.01;

// A coordinate held inside [cell / n, (cell + 1) / n).
float holdInCell(float t, std::uint32_t cell, std::uint32_t n) noexcept
{
    // Example with n = 2048: cell 2047 ends at 1, and the step toward 0 below keeps the result
    // under 1, so the coordinate cannot slip into a following cell.
    float const low = float(cell) / float(n);
    if (t <= low)
        return low;
    return std::min(t, std::nextafter(float(cell + 1) / float(n), 0.f));
}

bool isType(quelt_sdk::Node const& node, char const* type)
{
    return !node.isNull() && node.isTypeOf(String(type));
}

// A null node or a node without a scene gives an empty path, which the loader is still asked for
// and which reportLoadFailure then passes over in silence if it is not found.
String resolvedPath(quelt_sdk::Node const& node)
{
    if (node.isNull())
        return String();
    quelt_sdk::Scene owner = node.scene(true);
    return owner.isNull() ? String() : owner.resolveInputPath(node, false);
}

} // namespace

void IblEmitter::reportLoadFailure(ImageFileSystem::EnumResult result, String const& path)
{
    // The canonical form is for the message alone. When it comes out empty the path is shown as
    // given, and the test for an empty path below looks at the argument, not at this string.
    String shown = Path(path, true).canonical();
    if (shown.isEmpty())
        shown = path;
    switch (result) {
    case ImageFileSystem::NotFound:
        // An empty path names no file: there is nothing to report.
        if (!path.isEmpty())
            logError("IBL file not found: %s", shown.buf());
        break;
    case ImageFileSystem::CannotOpen:
        logError("IBL file could not be opened: %s", shown.buf());
        break;
    case ImageFileSystem::CannotRead:
        logError("IBL file could not be read: %s", shown.buf());
        break;
    case ImageFileSystem::Unsupported:
        logError("IBL file contains unsupported format: %s", shown.buf());
        break;
    default:
        logError("IBL file unknown error: %s", shown.buf());
        break;
    }
}

// ---- The emitter ------------------------------------------------------------------------

IblEmitter::IblEmitter() : IblEmitter(quelt_sdk::Node()) {}

IblEmitter::IblEmitter(quelt_sdk::Node node_) : Emitter(std::move(node_))
{
    lobeCount = 0;
    contextSize = 0;
    flags |= ownedElsewhere | isEmitter | noMediumBoundary;
}

IblEmitter::~IblEmitter()
{
    image.detach();
}

// The settings can come from two nodes. A "path" node replaces just the file; an "imageDome" given
// as the path node replaces luminance and multiplier while the file is still the dome's own.
// Interpolation, projection and the hemispherical switch are read from the dome in either case.
bool IblEmitter::initialize(ImageFileSystem& files, quelt_sdk::Node dome, quelt_sdk::Node path)
{
    if (!(node == dome))
        node = std::move(dome);
    if (!(pathNode == path))
        pathNode = std::move(path);

    String file;
    if (isType(pathNode, "path"))
        file = resolvedPath(pathNode);
    else if (isType(node, "imageDome"))
        file = resolvedPath(node);

    // Both addresses are taken before the read because the cache may put another image in the
    // holder or new pixels in the same image. Comparing them afterwards detects either case.
    Image const* const before = image.image;
    unsigned char const* const pixelsBefore = before != nullptr ? before->data.data : nullptr;
    imageio::FileSpec spec;
    ImageFileSystem::EnumResult result = ImageFileSystem::NotFound;
    files.read(image, spec, result, file, true);
    // After a failure the holder is empty, so the next successful load differs from "before" and
    // reports a change, which makes Ibl::initialize rebuild the map.
    if (image.image == nullptr) {
        if (result == ImageFileSystem::Unsupported)
            reportUnsupportedImage(file, spec);
        reportLoadFailure(result, file);
        changed = true;
        return false;
    }
    changed = image.image != before || image.image->data.data != pixelsBefore;

    quelt_sdk::Node const& source = isType(pathNode, "imageDome") ? pathNode : node;
    double const luminance = source.findInput("luminance").asReal(true, nullptr);
    double const multiplier = source.findInput("multiplier").asReal(true, nullptr);
    domeLuminance = static_cast<float>(luminance * multiplier);
    WhiteReference const white = whiteEmissionReference();
    whiteRadiant = white.radiant;
    whiteLuminous = white.luminous;
    // Any other value, an empty one included, selects the nearest texel.
    bilinear = node.findInput("interpolation").asString(false, nullptr).compareNoCase(String("bilinear")) == 0;
    return true;
}

// The result maps a pixel to an image coordinate as pixel * screenScale + screenOffset. It needs
// the image's size, so the image must be loaded first. An unknown projection name, or an image or
// frame without area, leaves the spherical mapping.
void IblEmitter::setCamera(Camera const& camera)
{
    String const projection = node.findInput("projection").asString(false, nullptr);
    uint2 const size = image.image != nullptr ? image.image->size : uint2{0, 0};
    double const w = size.x;
    double const h = size.y;
    double const cw = camera.sensor.resolution.x;
    double const ch = camera.sensor.resolution.y;
    bool const usable = w > 0.0 && h > 0.0 && cw > 0.0 && ch > 0.0;
    double2 offset{0.0, 0.0};
    double2 scale{0.0, 0.0};
    screenProjection = spherical;
    if (usable && projection.compareNoCase(String("screenFit")) == 0) {
        // The smallest rectangle of the frame's aspect around the image: the
        // whole image shows, centred, and the rest of the frame is black.
        math::Vec2d const fit = quelt_sdk::fitFilmToResolution(quelt_sdk::FilmFit::Overscan, math::Vec2d{{w, h}},
                                                               math::Vec2d{{cw, ch}}, 1.0);
        // Example: a 2000 x 1000 image in a 1000 x 1000 frame is fitted by a 2000 x 2000
        // rectangle, giving offset (0, -0.5) and scale (1, 2). Pixel row 250 then maps to v = 0
        // and row 750 to v = 1, with black bands above and below.
        offset = double2{(w - fit[0]) * 0.5 / w, (h - fit[1]) * 0.5 / h};
        scale = double2{fit[0] / w, fit[1] / h};
        screenProjection = screenFit;
    } else if (usable && projection.compareNoCase(String("screen")) == 0) {
        // The image is stretched over the whole frame, whatever the two aspect ratios are.
        scale = double2{1.0, 1.0};
        screenProjection = screen;
    }
    screenOffset = float2{static_cast<float>(offset.x), static_cast<float>(offset.y)};
    // The frame size is divided out here, so each ray needs one multiplication and one addition
    // per axis. The test also keeps a zero resolution out of the division.
    screenScale = usable ? float2{static_cast<float>(scale.x / cw), static_cast<float>(scale.y / ch)} : float2{0.f, 0.f};
}

std::uint32_t IblEmitter::radianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2 pixel,
                                        EnumTypeIllumination role) const
{
    if (image.image == nullptr || sphericalMap == nullptr) {
        out = specFilled(0.f);
        return Environment::noTexel;
    }
    // The cell names the direction as light sampling does, while the texel says where the image is
    // read. Under a uv transform the two can differ, so the cell is what gets returned for density
    // queries.
    IblSphericalMap::DirectionLookup const at = sphericalMap->lookUp(double3{dir.x, dir.y, dir.z});
    float2 const uv = at.texel.uv;
    std::uint32_t const index = at.cell;
    Rgb rgb{0.f, 0.f, 0.f};
    // A screen projection changes what the background role sees and nothing else; other roles keep
    // the spherical mapping. The hemispherical cut does not apply on this path.
    if (role == background && screenProjection != spherical) {
        float2 const s{screenScale.x * pixel.x + screenOffset.x, screenScale.y * pixel.y + screenOffset.y};
        // Outside the image the colour stays black. The range test also guards iblCellOf, which
        // expects coordinates in [0, 1).
        if (s.x >= 0.f && s.x < 1.f && s.y >= 0.f && s.y < 1.f)
            rgb = bilinear ? getRgbBilinear(double2{s.x, s.y}) : getRgbNearest(s, iblCellOf(s));
    } else {
        if (hemispherical && dir.z < belowHorizon) {
            out = specFilled(0.f);
            return Environment::noTexel;
        }
        // Lighting reads the texel the sampler would have chosen.
        rgb = role == illumination || !bilinear ? getRgbNearest(uv, at.texel.cell)
                                                : getRgbBilinear(double2{uv.x, uv.y});
    }
    computeRadiance(out, spectral, rgb);
    return index;
}

// Without a map the coordinate and cell are taken as those of the image itself. With one they may
// name a direction and have to pass through the uv transform first.
Rgb IblEmitter::texelOfSample(float2 uv, std::uint32_t cell) const noexcept
{
    if (sphericalMap == nullptr)
        return getRgbNearest(uv, cell);
    IblSphericalMap::TexelLookup const texel = sphericalMap->texelOf(uv, cell);
    return getRgbNearest(texel.uv, texel.cell);
}

Rgb IblEmitter::getRgbNearest(float2 uv, std::uint32_t index) const noexcept
{
    Image const* const img = image.image;
    if (img == nullptr || img->size.x == 0 || img->size.y == 0)
        return Rgb{0.f, 0.f, 0.f};
    // Cells are numbered row by row: index 2049 is column 1, row 1. The limit on the row keeps an
    // index past the grid in the last row.
    std::uint32_t const iu = index % iblColumns;
    std::uint32_t const iv = std::min(index / iblColumns, iblRows - 1);
    float const u = holdInCell(uv.x, iu, iblColumns);
    float const v = holdInCell(uv.y, iv, iblRows);
    // The product can round up to the full width or height when the coordinate is just below 1,
    // hence the limit to the last texel. With a 4096-wide image, column 1 covers texels 2 and 3;
    // with a 1024-wide one, columns 0 and 1 share texel 0.
    auto const x = std::min(static_cast<std::uint32_t>(float(img->size.x) * u), img->size.x - 1);
    auto const y = std::min(static_cast<std::uint32_t>(float(img->size.y) * v), img->size.y - 1);
    // The index is widened to 64 bits before multiplying, so a very large image does not overflow
    // it.
    return impl::texelAt(*img, std::uint64_t(y) * img->size.x + x);
}

Rgb IblEmitter::getRgbBilinear(double2 uv) const noexcept
{
    Image const* const img = image.image;
    if (img == nullptr || img->size.x == 0 || img->size.y == 0)
        return Rgb{0.f, 0.f, 0.f};
    std::uint32_t const w = img->size.x;
    std::uint32_t const h = img->size.y;
    auto const x = static_cast<float>(double(w) * uv.x);
    auto const y = static_cast<float>(double(h) * uv.y);
    auto const ix = std::min(static_cast<std::uint32_t>(std::max(x, 0.f)), w - 1);
    auto const iy = std::min(static_cast<std::uint32_t>(std::max(y, 0.f)), h - 1);
    // The fractions run from 0 to 1 across a texel, whose centre is at 0.5.
    float const fx = x - float(ix);
    float const fy = y - float(iy);

    // The neighbour is the row or column on the side of the texel centre the
    // point lies on; rows stop at the poles, columns close around the axis.
    std::uint32_t rowOther = iy;
    // The texel's own weight is 1 at its centre and 0.5 at its edges. For fy = 0.25 it is 0.75,
    // with 0.25 going to the row above; for fy = 0.75 it is 0.75 again, with the rest going to the
    // row below. Both sides meet at 0.5, so there is no seam between texels.
    float rowOwn = 0.f;
    if (fy < 0.5f) {
        // In the first row the neighbour is the row itself, so its two weights add up to 1 and no
        // vertical blending takes place.
        rowOther = iy == 0 ? 0 : iy - 1;
        rowOwn = 0.5f + fy;
    } else {
        rowOther = iy + 1 >= h ? h - 1 : iy + 1;
        rowOwn = 1.5f - fy;
    }
    std::uint32_t colOther = ix;
    float colOwn = 0.f;
    if (fx < 0.5f) {
        // The left half of column 0 blends with the last column, which closes the image around the
        // vertical axis.
        colOther = ix == 0 ? w - 1 : ix - 1;
        colOwn = 0.5f + fx;
    } else {
        colOther = ix + 1 >= w ? 0 : ix + 1;
        colOwn = 1.5f - fx;
    }
    float const rowFar = 1.f - rowOwn;
    float const colFar = 1.f - colOwn;
    auto const at = [&](std::uint32_t cx, std::uint32_t cy) { return impl::texelAt(*img, std::uint64_t(cy) * w + cx); };
    Rgb const a = at(ix, iy);
    Rgb const b = at(colOther, iy);
    Rgb const c = at(ix, rowOther);
    Rgb const d = at(colOther, rowOther);
    // The four weights are products of pairs that each sum to 1, so they sum to 1 as well and a
    // uniform image keeps its colour.
    float const wa = rowOwn * colOwn;
    float const wb = rowOwn * colFar;
    float const wc = rowFar * colOwn;
    float const wd = rowFar * colFar;
    return Rgb{a.r * wa + b.r * wb + c.r * wc + d.r * wd, a.g * wa + b.g * wb + c.g * wc + d.g * wd,
               a.b * wa + b.b * wb + c.b * wc + d.b * wd};
}

void IblEmitter::computeRadiance(SpecF& out, VectorizedData const& spectral, Rgb rgb) const noexcept
{
    // The factor turns a white texel into the dome's luminance: a luminance of 500 over a white
    // reference of 100 gives 5. A reference of zero gives a black dome instead of a division by
    // zero.
    float const k = whiteLuminous > 0.0 ? static_cast<float>(double(domeLuminance) / whiteLuminous) : 0.f;
    // Negative sums, which colours outside the emission spectra's range can give, are cut to zero
    // before scaling. With 0 as the first argument of max, a NaN sum also becomes 0.
    for (int i = 0; i < 8; ++i)
        out[i] = std::max(0.f, rgb.r * spectral.emissionRed[i] + rgb.g * spectral.emissionGreen[i] +
                                   rgb.b * spectral.emissionBlue[i]) *
                 k;
}

// The radiance methods use the hemispherical flag as this last left it, so a change on the node
// takes effect at the next call.
void IblEmitter::onPrepare()
{
    hemispherical = !node.isNull() && node.findInput("hemispherical").asBool(true, nullptr);
    flags |= prepared;
    lightFlags |= evaluatedAtHit;
}

// The dome has no lobes and scatters nothing, so sampling and evaluating it leave their results
// untouched.
void IblEmitter::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void IblEmitter::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

double IblEmitter::onTrace(SpecF& weight, double3& origin, double3& position, double3& direction,
                           TangentFrame const& frame, double2 u) const
{
    // A point of the disc of the scene's radius through its centre, across
    // the dome direction.
    double2 const polar = concentricDiskPolar(u);
    double const rho = polar.x;
    double const phi = polar.y;
    double const radius = sceneRadius;
    // On entry "position" holds the direction toward the dome, not a point. It is copied here
    // because the same argument receives the dome point below.
    double const d[3] = {position.x, position.y, position.z};
    double const cx = rho * radius * std::cos(phi);
    double const cy = rho * radius * std::sin(phi);
    double p[3];
    float const* t = &frame.tangent.x;
    float const* bt = &frame.bitangent.x;
    double const c[3] = {sceneCenter.x, sceneCenter.y, sceneCenter.z};
    for (int i = 0; i < 3; ++i)
        p[i] = c[i] + cx * double(t[i]) + cy * double(bt[i]);
    // With a unit direction and a radius of 100, the position lies 100 from the disc point and the
    // origin 101, so the path starts 1 unit behind the dome point.
    position = double3{p[0] + radius * d[0], p[1] + radius * d[1], p[2] + radius * d[2]};
    origin = double3{p[0] + lightPathStart * radius * d[0], p[1] + lightPathStart * radius * d[1],
                     p[2] + lightPathStart * radius * d[2]};
    direction = double3{frame.normal.x, frame.normal.y, frame.normal.z};
    // The weight π is the reciprocal of the returned density 1/π, that of a uniform point on the
    // unit disc. onTracePdf returns the same constant, so the three values must change together.
    weight = specFilled(piF);
    return invPi;
}

// Radiance is found from a direction or from the sample's own coordinate; the uv channels passed
// to onTraceRadiance are ignored.
bool IblEmitter::onRadianceRequireChannelsUV() const
{
    return false;
}

void IblEmitter::onRadianceByHit(SpecF& radiance, MaterialContext const&, float3) const
{
    // The dome is never hit as a surface: escaping rays ask the environment.
    recordRuntimeAssert("0");
    radiance = specFilled(0.f);
}

void IblEmitter::onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const
{
    // Here the direction points from the scene toward the dome, the opposite of the one in
    // onTraceRadiance, so the two tests have opposite signs.
    if (hemispherical && sample.direction.z < belowHorizon) {
        radiance = specFilled(0.f);
        return;
    }
    computeRadiance(radiance, spectral, texelOfSample(sample.uv, sample.element));
}

void IblEmitter::onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                                 float3 direction, float2 const*) const
{
    // The emission direction points into the scene: the dome point lies
    // against it.
    if (hemispherical && direction.z > -belowHorizon) {
        radiance = specFilled(0.f);
        return;
    }
    computeRadiance(radiance, spectral, texelOfSample(sample.uv, sample.element));
}

double IblEmitter::onTracePdf(double3 const&, double3 const&, TangentFrame const&) const
{
    return invPi;
}

// ---- The environment --------------------------------------------------------------------

Ibl::Ibl()
{
    // The emitter points at its sibling member. The map is declared before the emitter and so
    // outlives it, and environments cannot be copied, so the address stays valid.
    emitter.sphericalMap = &sphericalMap;
}

Ibl::~Ibl() = default;

bool Ibl::initialize(ImageFileSystem& images, quelt_sdk::Node dome, quelt_sdk::Node path,
                     EnumTypeIllumination role)
{
    // The nodes are copied before the arguments are moved into the emitter below. "source" refers
    // to these members and so stays usable after the move.
    node = dome;
    pathNode = path;
    quelt_sdk::Node const& source = isType(pathNode, "imageDome") ? pathNode : node;
    math::Vec2d const scale = source.findInput("scale").asVec2(true, nullptr);
    math::Vec2d const offset = source.findInput("offset").asVec2(true, nullptr);
    math::Mat3d xform = math::Mat3d::identity;
    if (!source.isNull() && !source.findInput("xform").isNull())
        xform = source.findInput("xform").asMat3(true, nullptr);
    // Scale and offset are percentages on the node: a scale of 50 becomes 0.5. An input that does
    // not exist leaves the identity, not whatever value was read from it above.
    double2 fractionScale{1.0, 1.0};
    double2 fractionOffset{0.0, 0.0};
    if (!source.isNull() && !source.findInput("scale").isNull())
        fractionScale = double2{scale[0] * 0.01, scale[1] * 0.01};
    if (!source.isNull() && !source.findInput("offset").isNull())
        fractionOffset = double2{offset[0] * 0.01, offset[1] * 0.01};
    // The transform must be set before the table is checked or built, because the table's cells
    // depend on it.
    sphericalMap.setTransform(fractionScale, fractionOffset, xform);

    bool const ok = emitter.initialize(images, std::move(dome), std::move(path));
    // On failure the old table stays in place, but mapLoaded is then false, so neither map nor
    // light is offered to the scene.
    if (!ok)
        return false;
    if (emitter.changed || sphericalMap.tableStale())
        sphericalMap.create(emitter, role);
    // The light is kept out of direct lighting while its map cannot be
    // sampled. The engine scene marks the same bit for a dome seen in another
    // role, and marks it again at every preparation, so this clears only the
    // mark it set itself.
    bool const unsampleable = !sphericalMap.sampleable();
    // If the scene set the bit for a dome in another role while the map was sampleable,
    // mapUnsampleable is false and the bit is left alone.
    if (unsampleable)
        emitter.lightFlags |= otherEnvironment;
    else if (emitter.mapUnsampleable)
        emitter.lightFlags &= static_cast<std::uint16_t>(~otherEnvironment);
    // Remembered for the next call, which uses it to tell its own mark from the scene's.
    emitter.mapUnsampleable = unsampleable;
    return true;
}

bool Ibl::onIsUnidirectional() const
{
    return false;
}

// prepareSun must have run first, since the sky states are fitted to the sun's elevation and size.
// If their memory cannot be had, the sun disc is black and the dome itself is unaffected.
void Ibl::onPrepare(SceneView const& scene)
{
    auto const r = static_cast<float>(scene.renderData.sphereRadius);
    sphericalMap.domeRadius = r;
    // For a radius of 10 this is about 0.6136. Over 2048 columns, and rows whose fractions sum to
    // 1, the cells add up to 1256.6, the area 4πr² of the sphere.
    sphericalMap.cellAreaFactor = r * r * cellAreaPerRadius2;
    // Without a camera the screen mapping of the last preparation stays.
    if (scene.camera != nullptr)
        emitter.setCamera(*scene.camera);
    emitter.sphericalMap = &sphericalMap;
    // The sky states serve the sun alone.
    prepareSkyStates(turbidityOfSun, albedoOfSun);
}

bool Ibl::onGetIntersectorAndEmitter(Intersector*& intersector, Emitter*& emitterOut)
{
    // A map that cannot be sampled is still handed out as long as an image is held; the light flag
    // set in initialize keeps it out of direct lighting.
    bool const held = mapLoaded();
    intersector = held ? &sphericalMap : nullptr;
    emitterOut = held ? &emitter : nullptr;
    return held;
}

std::uint32_t Ibl::onRadianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2 pixel,
                                   EnumTypeIllumination role) const
{
    return emitter.radianceByHit(out, spectral, dir, pixel, role);
}

float Ibl::onComputePdfAreaSampleDL(PdfEmitterDL const& query, float2) const
{
    // A cell that light sampling does not pick has density 0, reported as -1, the value the base
    // class uses for "not sampled".
    double const density = sphericalMap.cellDensity(query.element);
    return density > 0.0 ? static_cast<float>(density) : -1.f;
}

void Ibl::onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun, float scale) const
{
    standardSunRadiance(out, spectral, dirToSun, scale);
}

} // namespace tq::quelt
