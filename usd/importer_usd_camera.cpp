// The USD camera as a camera with a thin lens and a sensor. USD gives the
// lens and the film back; the exposure and the image size come from custom
// attributes of the prim (any namespace in front), and the stage's render
// settings, when it has them, decide the image size, the film fit and
// whether the lens is a pinhole.
//
// Film backs arrive in whatever unit the stage was written in: millimetres,
// tenths of a unit, metres. Rather than trusting the unit, the apertures are
// scaled by the power of ten that brings the vertical one between 5 and 500,
// which is where millimetre film backs lie, and the focal length and the
// aperture offsets follow the same scale.

#include "usd/importer_usd.h"

#include "core/math/tq_math_mat.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/import/camera_values.h"
#include "usd/importer_usd_util.h"
#include "usd/usd_api.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk {

namespace {

// What a camera gets when the prim leaves a value out or gives 0: an image
// of 800 by 600 pixels, a 1/522.45 s shutter at ISO 100 and an exposure
// value of 14, a 36 mm film side, a 42 mm lens closed to f/22, focused 10
// units (or metres) away.
constexpr int defaultWidth = 800;
constexpr int defaultHeight = 600;
constexpr float defaultShutter = 522.45f;
constexpr float defaultIso = 100.0f;
constexpr float defaultEv = 14.0f;
constexpr float defaultAperture = 36.0f;
constexpr float defaultFocalLength = 42.0f;
constexpr double defaultFStop = 22.0;
constexpr float defaultFocus = 10.0f;
// Smaller magnitudes count as not given.
constexpr float nearZero = 1e-5f;
constexpr double nearZeroAspect = 1e-12;
// The vertical aperture is brought into [5, 500] by powers of ten.
constexpr float apertureLow = 5.0f;
constexpr float apertureHigh = 500.0f;
// A resolution side at or below this is no size to render: it gives way to
// one derived from the film back, and no side is written smaller.
constexpr double smallestSide = 32.0;
// The derived image's shorter side, in pixels.
constexpr double derivedSide = 800.0;
constexpr double percent = 100.0;
constexpr double smallestRenderAspect = 0.001;

char const* const exposureModes[] = {"aperture", "shutter", "both", "manual"};

// What the custom attributes of the prim give.
struct CustomValues {
    int resolution[2] = {defaultWidth, defaultHeight};
    // Without one of its own, the image takes the film's shape.
    bool resolutionGiven = false;
    float shutter = defaultShutter;
    float iso = defaultIso;
    float ev = defaultEv;
    String exposureMode = String("both");
};

// A value that reads as 0 takes the default; negative ones stay.
float orDefault(float value, float fallback)
{
    return std::fabs(value) < nearZero ? fallback : value;
}

void reportUnreadable(char const* message)
{
    logError("USD: %s", message);
}

template <class T>
bool readInto(usd::UsdAttribute const& attribute, usd::UsdTimeCode time, T& value)
{
    T read{};
    if (!attribute.IsValid() || !attribute.Get(&read, time))
        return false;
    value = read;
    return true;
}

void readFloatKey(usd::UsdAttribute const& attribute, usd::UsdTimeCode time, float& value, char const* message)
{
    if (!readInto(attribute, time, value))
        reportUnreadable(message);
}

// One of the four modes in any case and with blanks around it, else "both".
String exposureModeOf(usd::TfToken const& token)
{
    String const text(token.GetText());
    String const trimmed = text.trim(true, true);
    for (char const* mode : exposureModes)
        if (trimmed.compareNoCase(String(mode)) == 0)
            return String(mode);
    logError("USD: Found invalid exposureMode '%s', will use default of 'both'.", text.buf());
    return String("both");
}

// Every attribute is tried against every key, so the last matching one of
// a kind wins.
CustomValues readCustomValues(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    CustomValues values;
    bool const debug = logDebugEnv();
    for (usd::UsdAttribute const& attribute : prim.GetAttributes()) {
        if (!attribute.IsValid())
            continue;
        std::string const& rawName = attribute.GetName().GetString();
        String const key = String(rawName.c_str(), rawName.size()).trim(true, true);
        if (key.isEmpty())
            continue;
        if (debug)
            logCustomTs("found attr %s", key.buf());
        if (attrNameMatches(key, String("resolution"))) {
            usd::GfVec2i resolution;
            if (readInto(attribute, time, resolution)) {
                values.resolution[0] = resolution[0];
                values.resolution[1] = resolution[1];
                values.resolutionGiven = true;
            } else {
                reportUnreadable("Failed to get resolution, expected int2.");
            }
        }
        if (attrNameMatches(key, String("shutter")))
            readFloatKey(attribute, time, values.shutter, "Failed to get shutter, expected float.");
        if (attrNameMatches(key, String("iso")))
            readFloatKey(attribute, time, values.iso, "Failed to get iso, expected float.");
        if (attrNameMatches(key, String("ev")))
            readFloatKey(attribute, time, values.ev, "Failed to get ev, expected float.");
        if (attrNameMatches(key, String("exposureMode"))) {
            usd::TfToken mode;
            if (readInto(attribute, time, mode))
                values.exposureMode = exposureModeOf(mode);
            else
                reportUnreadable("Failed to get exposureMode, expected token.");
        }
    }
    values.shutter = orDefault(values.shutter, defaultShutter);
    values.iso = orDefault(values.iso, defaultIso);
    values.ev = orDefault(values.ev, defaultEv);
    return values;
}

// The film back brought to millimetre magnitudes.
struct FilmBack {
    double scale = 1.0;
    float width = defaultAperture;
    float height = defaultAperture;
    // width / height, in single precision.
    float aspect = 1.0f;
    // The derived image's width over its shorter side: 1 for a wide film, 1
    // / aspect for a tall one.
    double widthFactor = 1.0;
    double heightFactor = 1.0;
};

FilmBack scaleFilmBack(float horizontal, float vertical)
{
    FilmBack film;
    horizontal = orDefault(horizontal, defaultAperture);
    vertical = orDefault(vertical, defaultAperture);
    // Only a finite, positive aperture has a power of ten to find; any other
    // keeps the scale 1, so the loops always end.
    float r = vertical;
    if (std::isfinite(r) && r > 0.0f) {
        while (r > apertureHigh) {
            r = static_cast<float>(static_cast<double>(r) * 0.1);
            film.scale *= 0.1;
        }
        while (r < apertureLow) {
            r = static_cast<float>(static_cast<double>(r) * 10.0);
            film.scale *= 10.0;
        }
    }
    film.width = static_cast<float>(static_cast<double>(horizontal) * film.scale);
    film.height = static_cast<float>(static_cast<double>(vertical) * film.scale);
    film.aspect = film.width / film.height;
    film.widthFactor = film.aspect > 1.0f ? 1.0 : 1.0 / static_cast<double>(film.aspect);
    film.heightFactor = std::max(static_cast<double>(film.aspect), 1.0);
    return film;
}

// The image and how the film fills it.
struct ImageFit {
    double width = 0.0;
    double height = 0.0;
    String filmFit = String("fill");
    double pixelAspect = 1.0;
    bool pinhole = false;
};

// The pixel aspect as the schema stores it (float), or as a double.
double readPixelAspect(usd::UsdAttribute const& attribute, usd::UsdTimeCode time, double fallback)
{
    float single = 0.0f;
    if (readInto(attribute, time, single))
        return static_cast<double>(single);
    double value = fallback;
    readInto(attribute, time, value);
    return value;
}

String filmFitOf(usd::TfToken const& policy)
{
    if (policy == "cropAperture")
        return String("overscan");
    if (policy == "adjustApertureWidth")
        return String("horizontal");
    if (policy == "adjustApertureHeight")
        return String("vertical");
    return String("fill");
}

ImageFit fitImage(usd::UsdRenderSettings const& settings, usd::UsdTimeCode time, CustomValues const& custom,
                  FilmBack const& film)
{
    ImageFit fit;
    // Without a size of its own the image is as wide as the rig a stage
    // without cameras gets, and as tall as the film's shape makes it: a
    // 21:9 film renders 21:9, not cropped to 4:3.
    if (!custom.resolutionGiven) {
        double const filmAspect = static_cast<double>(film.aspect);
        fit.width = defaultWidth;
        fit.height = std::isfinite(filmAspect) && filmAspect > 0.0 ? std::round(defaultWidth / filmAspect)
                                                                     : static_cast<double>(defaultHeight);
    } else {
        fit.width = custom.resolution[0] > smallestSide ? custom.resolution[0] : derivedSide * film.widthFactor;
        fit.height = custom.resolution[1] > smallestSide ? custom.resolution[1] : derivedSide * film.heightFactor;
    }
    if (!settings)
        return fit;

    usd::GfVec2i resolution(0, 0);
    usd::TfToken policy;
    readInto(settings.GetResolutionAttr(), time, resolution);
    readInto(settings.GetAspectRatioConformPolicyAttr(), time, policy);
    double const renderAspect = readPixelAspect(settings.GetPixelAspectRatioAttr(), time, 1.0);
    readInto(settings.GetDisableDepthOfFieldAttr(), time, fit.pinhole);
    if (resolution[0] <= 0 || resolution[1] <= 0)
        return fit;

    fit.width = resolution[0];
    fit.height = resolution[1];
    fit.filmFit = filmFitOf(policy);
    fit.pixelAspect = renderAspect;
    if (policy == "adjustPixelAspectRatio") {
        // The pixels take up the difference between the film's aspect and
        // the image's.
        double const imageAspect = std::max(fit.width / fit.height, smallestRenderAspect);
        double const filmAspect = static_cast<double>(film.aspect);
        if (imageAspect != filmAspect)
            fit.pixelAspect = filmAspect / imageAspect;
    }
    return fit;
}

// An image side fit to render: at least 32 pixels, and no more than the
// film can hold, as for any model file.
double imageSide(double side, int fallback, String const& file)
{
    return checkedCameraValue(CameraQuantity::resolution, std::max(side, smallestSide), String("resolution"), file)
        .value_or(static_cast<double>(fallback));
}

// The focus distance in metres: the prim's own, else the camera's distance
// from the origin (where a model usually stands), else 10 units.
float focusInMetres(float focus, usd::UsdGeomXformCache& cache, usd::UsdPrim const& prim, double metersPerUnit)
{
    if (std::fabs(focus) < nearZero) {
        usd::GfVec3d const at = cache.GetLocalToWorldTransform(prim).ExtractTranslation();
        focus = static_cast<float>(std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]));
        if (focus < nearZero)
            focus = defaultFocus;
    }
    float const metres = static_cast<float>(static_cast<double>(focus) * metersPerUnit);
    return std::fabs(metres) < nearZero ? defaultFocus : metres;
}

// An offset as a share of the scaled aperture, in single precision.
float offsetShare(float offset, double scale, float aperture)
{
    return static_cast<float>(static_cast<double>(offset) * scale) / aperture;
}

// The lens, the sensor and every value of a camera the reader translates
// itself. A camera that already holds a lens or a sensor keeps it and gives
// it the values.
void translateCamera(ImporterUsd& importer, Node camera, usd::UsdPrim const& prim, String const& name,
                     String const& displayName)
{
    if (!camera)
        return;
    String const lensInput("lens");
    String const sensorInput("sensor");
    if (!camera[lensInput].asNode())
        camera[lensInput] = importer.findOrCreateNode(nullptr, String("thinLens"), name + "_lens", displayName + " lens");
    if (!camera[sensorInput].asNode())
        camera[sensorInput] = importer.findOrCreateNode(nullptr, String("sensor"), name + "_sensor", displayName + " sensor");
    Node lens = camera[lensInput].asNode();
    Node sensor = camera[sensorInput].asNode();

    usd::GfCamera const usdCamera = usd::UsdGeomCamera(prim).GetCamera(importer.timeCode);
    CustomValues const custom = readCustomValues(prim, importer.timeCode);
    usd::UsdGeomXformCache fallbackCache(importer.timeCode);
    float const focus =
        focusInMetres(usdCamera.GetFocusDistance(), importer.xformCache ? *importer.xformCache : fallbackCache, prim,
                      importer.metersPerUnit);
    FilmBack const film = scaleFilmBack(usdCamera.GetHorizontalAperture(), usdCamera.GetVerticalAperture());
    ImageFit const fit = fitImage(importer.renderSettings, importer.timeCode, custom, film);

    // USD has no depth of field for an f-stop of 0 (its fallback), so such
    // a camera is a pinhole; the lens keeps its f-stop for the exposure.
    bool const noDepthOfField = !(std::fabs(usdCamera.GetFStop()) >= nearZero);
    camera[String("pinhole")] = fit.pinhole || noDepthOfField;
    bool const parallel = usdCamera.GetProjection() == usd::GfCamera::Orthographic;
    camera[String("projection")] = parallel ? "parallel" : "perspective";
    camera[String("exposureMode")] = custom.exposureMode;
    camera[String("ev")] = static_cast<double>(custom.ev);
    camera[String("shutter")] = static_cast<double>(custom.shutter);
    camera[String("resolution")] = math::Vec2d{imageSide(fit.width, defaultWidth, importer.filePath),
                                               imageSide(fit.height, defaultHeight, importer.filePath)};

    if (sensor) {
        auto side = [](float size) { return static_cast<double>(orDefault(size, defaultAperture)); };
        sensor[String("size")] = math::Vec2d{side(film.width), side(film.height)};
        sensor[String("iso")] = static_cast<double>(custom.iso);
        sensor[String("filmFit")] = fit.filmFit;
        sensor[String("pixelAspect")] = std::fabs(fit.pixelAspect) < nearZeroAspect ? 1.0 : fit.pixelAspect;
    }

    if (!lens)
        return;
    lens[String("shift")] =
        math::Vec2d{percent * film.widthFactor *
                        static_cast<double>(offsetShare(usdCamera.GetHorizontalApertureOffset(), film.scale, film.width)),
                    percent * film.heightFactor *
                        static_cast<double>(offsetShare(usdCamera.GetVerticalApertureOffset(), film.scale, film.height))};
    Input step = lens[String("steps")][0ull];
    float const focalLength = orDefault(usdCamera.GetFocalLength(), defaultFocalLength);
    float const scaledFocalLength =
        orDefault(static_cast<float>(film.scale * static_cast<double>(focalLength)), defaultFocalLength);
    step[String("focalLen")] = static_cast<double>(scaledFocalLength);
    step[String("focusDist")] = static_cast<double>(focus);
    double const fStop = static_cast<double>(usdCamera.GetFStop());
    step[String("fStop")] = std::fabs(fStop) < static_cast<double>(nearZero) ? defaultFStop : fStop;
}

} // namespace

Node ImporterUsd::readCamera(bool* found, TraversalInfo, Node parent, usd::UsdPrim prim, String name,
                             String displayName, String usdPath)
{
    if (!prim.IsValid())
        return Node();
    logPrimRead("camera", displayName, name, usdPath);

    Node camera = readQueltQsaNode(prim, String("camera"));
    if (!camera) {
        camera = findOrCreateNode(found, String("camera"), name, displayName);
        translateCamera(*this, camera, prim, name, displayName);
    }

    Node local = findOrCreateNode(nullptr, String("xform"), name + "_local", displayName + "_local");
    Node turn = findOrCreateNode(nullptr, String("xform"), name + "_orient", displayName + "_orient");
    // USD cameras look along their -z, ours along +z: half a turn about x.
    math::Mat4d halfTurn = math::Mat4d::identity;
    halfTurn[5] = -1.0;
    halfTurn[10] = -1.0;
    if (turn)
        turn[String("steps")][0ull][String("xform")] = halfTurn;
    if (camera && local)
        camera.parentTo(local);
    // The prim's transform shows the prim's name too: named apart, the
    // camera alone answers to it ("--set camera.ev=12" for a prim "camera").
    if (parent && camera && parent.displayName() == camera.displayName() && !displayName.isEmpty())
        parent.setDisplayName(displayName + " (transform)");
    if (local && turn)
        local.parentTo(turn);

    if (!importIntoScene && camera) {
        for (String const& renderCamera : renderCameraPaths) {
            if (usdPath == renderCamera || usdPath == rootId + renderCamera || usdPath == rootId + "/" + renderCamera)
                scene.settings(true)[String("camera")] = camera;
        }
    }
    return turn;
}

} // namespace tq::quelt_sdk
