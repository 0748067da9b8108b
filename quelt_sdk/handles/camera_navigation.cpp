// Pan, orbit, zoom and framing of a camera path. Every move is computed on
// the camera's world transform W and carried back to the local matrix of
// its transform node through P = W · L⁻¹, the transforms above that node, so
// parents of any scale or orientation move the view as they move the camera.

#include "quelt_sdk/handles/camera_navigation.h"

#include "core/containers/small_vector_math.h"
#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/film_fit.h"
#include "quelt_sdk/handles/internal/xform_meta.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk {

namespace {

using quelt::double3;

constexpr double kMinZoom = 1e-5;
constexpr double kMaxZoom = 1e5;
constexpr double kMinFocusDistance = 1e-5;
// Sensor sizes and focal lengths are in millimetres, scene units in metres.
constexpr double kMillimetre = 0.001;
// Half a degree in radians: a quaternion turns by twice its half angle.
constexpr double kHalfDegree = 0.008726646259971648;
// One zoom step of the pointer (1/190) scales the distance by 1 + 1/190.
constexpr double kZoomPerStep = 0.005263157894736842;
// Extents from here up mean there is nothing to frame: float bounds of
// nothing give 1e24 rounded to single precision, just above this.
constexpr double kNoExtent = 1e24;
constexpr unsigned long long kNoInstance = ~0ull;

// ---- Reading the camera without making inputs ------------------------------------

Input member(Node const& node, char const* name)
{
    return node.findInput(String(name));
}

Input member(Input const& object, char const* name)
{
    return object.hasInput(String(name)) ? object.input(String(name)) : Input();
}

// A member of a node's first motion step.
Input firstStep(Node const& node, char const* name)
{
    Input const steps = member(node, "steps");
    return member(steps.hasInput(0ull) ? steps.input(0ull) : Input(), name);
}

Node linked(Node const& node, char const* name)
{
    return member(node, name).asNode(false);
}

// Also takes the floor for a value that is not a number.
double atLeast(double v, double floor)
{
    return v >= floor ? v : floor;
}

// ---- Matrix parts ----------------------------------------------------------------------

double3 column(math::Mat4d const& m, int c)
{
    return {m[4 * c], m[4 * c + 1], m[4 * c + 2]};
}

void setColumn(math::Mat4d& m, int c, double3 const& v)
{
    m[4 * c] = v.x;
    m[4 * c + 1] = v.y;
    m[4 * c + 2] = v.z;
}

constexpr int kX = 0, kY = 1, kZ = 2, kTranslation = 3;

// All sixteen elements, by the 2x2 minors of the first two and last two rows.
double determinant(math::Mat4d const& m)
{
    auto a = [&m](int row, int col) { return m[4 * col + row]; };
    auto top = [&a](int i, int j) { return a(0, i) * a(1, j) - a(1, i) * a(0, j); };
    auto bottom = [&a](int i, int j) { return a(2, i) * a(3, j) - a(3, i) * a(2, j); };
    return top(0, 1) * bottom(2, 3) - top(0, 2) * bottom(1, 3) + top(0, 3) * bottom(1, 2) +
           top(1, 2) * bottom(0, 3) - top(1, 3) * bottom(0, 2) + top(2, 3) * bottom(0, 1);
}

bool isFinite(math::Mat4d const& m)
{
    return std::all_of(m.m, m.m + 16, [](double v) { return std::isfinite(v); });
}

// ---- Rotations -------------------------------------------------------------------------

// A unit quaternion: vector part r, scalar part s.
struct Rotation {
    double3 r;
    double s;
};

Rotation aboutAxis(double3 const& unitAxis, double degrees)
{
    double const half = degrees * kHalfDegree;
    return {unitAxis * std::sin(half), std::cos(half)};
}

double3 rotate(Rotation const& q, double3 const& w)
{
    double3 const rw = cross(q.r, w);
    return w + (2.0 * q.s) * rw + 2.0 * cross(q.r, rw);
}

// a · b: b acts first.
Rotation operator*(Rotation const& a, Rotation const& b)
{
    return {a.s * b.r + b.s * a.r + cross(a.r, b.r), a.s * b.s - dot(a.r, b.r)};
}

Rotation normalized(Rotation const& q)
{
    double const l = std::sqrt(dot(q.r, q.r) + q.s * q.s);
    return {q.r / l, q.s / l};
}

// ---- The camera a call works on --------------------------------------------------------

struct NavigatedCamera {
    Node camera;
    Node lens;
    Node sensor;
    Input xform;        // the transform node's "steps"[0] "xform"
    math::Mat4d world;  // W, at time 0
    math::Mat4d local;  // L
    math::Mat4d above;  // P = W · L⁻¹
    double zoom;
    double focus;

    // The distance from the camera to its pivot.
    double pivotDistance() const { return focus / zoom; }
};

NavigatedCamera readCamera(Path const& path)
{
    NavigatedCamera c;
    c.camera = path.leaf();
    c.xform = firstStep(path.parent(0), "xform");
    c.world = path.transform(0.0, kNoInstance);
    c.local = c.xform.asMat4(false);
    c.above = c.world * c.local.inverse();
    c.lens = linked(c.camera, "lens");
    c.sensor = linked(c.camera, "sensor");
    c.zoom = std::min(atLeast(member(c.camera, "zoom").asReal(false), kMinZoom), kMaxZoom);
    c.focus = atLeast(firstStep(c.lens, "focusDist").asReal(false), kMinFocusDistance);
    return c;
}

// The sensor's film, in metres.
math::Vec2d filmSize(Node const& sensor)
{
    math::Vec2d const mm = member(sensor, "size").asVec2(false);
    return {mm.x() * kMillimetre, mm.y() * kMillimetre};
}

math::Vec2d fittedFilm(Node const& sensor, math::Vec2d film, math::Vec2u resolution)
{
    return fitFilmToResolution(filmFitFromString(member(sensor, "filmFit").asString(false)), film,
                               math::Vec2d{static_cast<double>(resolution.x()), static_cast<double>(resolution.y())},
                               member(sensor, "pixelAspect").asReal(false));
}

// Stores the new local matrix, its metadata and any new focus distance, in
// that order. A result that is not finite would leave the camera nowhere, so
// the camera stays as it is and its current matrix is the answer.
// A focus distance is written only when writeFocus is set.
math::Mat4d store(NavigatedCamera const& c, math::Mat4d const& newLocal, bool writeFocus = false, double focus = 0.0)
{
    if (!isFinite(newLocal) || (writeFocus && !std::isfinite(focus)))
        return c.local;
    Input xform = c.xform;
    xform.set(newLocal);
    updateXform(xform, newLocal);
    if (writeFocus)
        firstStep(c.lens, "focusDist").set(focus);
    return newLocal;
}

// The local matrix that gives the camera the world transform `world`.
math::Mat4d localFor(NavigatedCamera const& c, math::Mat4d const& world)
{
    return c.above.inverse() * world;
}

math::Mat4d withTranslation(math::Mat4d m, double3 const& t)
{
    setColumn(m, kTranslation, t);
    return m;
}

} // namespace

math::Mat4d panCamera(Path cameraPath, math::Vec2d delta, bool fullResolution)
{
    NavigatedCamera const c = readCamera(cameraPath);
    math::Vec2u const resolution = Scene::resolution(c.camera, true, fullResolution);
    math::RegionT<int> const region = Scene::region(c.camera, true, fullResolution, true);

    // A blown-up region fills the image, so the film it sees is the region's
    // share of the sensor.
    math::Vec2d film = filmSize(c.sensor);
    if (region.width != 0 && member(linked(c.camera, "region"), "blowUp").asBool(false) && region.height != 0) {
        film.x() *= region.width / static_cast<double>(resolution.x());
        film.y() *= region.height / static_cast<double>(resolution.y());
    }
    math::Vec2d const fitted = fittedFilm(c.sensor, film, resolution);

    // The film seen at the focus distance through the lens, negative so that
    // the camera moves against the pointer and the view follows it.
    double const focalLength = firstStep(c.lens, "focalLen").asReal(false);
    double const k = c.focus / ((c.zoom * -kMillimetre) * focalLength);
    // The scale of the transforms above undoes itself in the world.
    double const m15 = std::fabs(c.above[15]);
    double const sx = length(column(c.above, kX)) * m15;
    double const sy = length(column(c.above, kY)) * m15;
    double ax = ((delta.x() * k) * fitted.x()) / sx;
    double const ay = ((k * delta.y()) * fitted.y()) / sy;
    // A mirrored world turns the image's x against the camera's.
    if (determinant(c.world) < 0.0)
        ax = -ax;

    double3 const x = column(c.local, kX);
    double3 const y = column(c.local, kY);
    double3 const moved = column(c.local, kTranslation) + (x / length(x)) * ax + (y / length(y)) * ay;
    return store(c, withTranslation(c.local, moved));
}

math::Mat4d orbitCamera(Path cameraPath, math::Vec2d delta)
{
    NavigatedCamera const c = readCamera(cameraPath);
    math::Mat4d const& w = c.world;
    double3 const zw = column(w, kZ);
    double3 const yw = column(w, kY);
    double3 const toPivot = zw * (c.focus / (length(zw) * c.zoom));
    double3 const pivot = column(w, kTranslation) + toPivot;
    // The image's up is the camera's -Y.
    double3 const up = -yw / length(yw);

    // First about the world's vertical, then about the camera's horizontal
    // axis as that turn leaves it.
    Rotation const turn = aboutAxis(double3{0.0, 0.0, 1.0}, -delta.x());
    double3 const toPivotTurned = rotate(turn, toPivot);
    double3 const horizontal = cross(toPivotTurned, rotate(turn, up));
    Rotation const tilt = aboutAxis(horizontal / length(horizontal), -delta.y());
    double3 const toPivotTilted = rotate(tilt, toPivotTurned);
    Rotation const q = normalized(tilt * turn);

    math::Mat4d wn = w;
    for (int axis : {kX, kY, kZ})
        setColumn(wn, axis, rotate(q, column(w, axis)));
    setColumn(wn, kTranslation, pivot - toPivotTilted);
    return store(c, localFor(c, wn));
}

math::Mat4d zoomCamera(Path cameraPath, math::Vec2d delta, bool setFocus)
{
    NavigatedCamera const c = readCamera(cameraPath);
    double const distance = c.pivotDistance();
    double const sum = delta.y() + delta.x();
    double const factor = std::fabs(sum) * kZoomPerStep + 1.0;
    // A sum that is not a number moves away, as a negative one does.
    double const newDistance = sum >= 0.0 ? distance / factor : distance * factor;

    double3 const zw = column(c.world, kZ);
    double3 const view = zw / length(zw);
    double3 const moved = (column(c.world, kTranslation) + distance * view) - newDistance * view;
    return store(c, localFor(c, withTranslation(c.world, moved)), setFocus, newDistance * c.zoom);
}

math::Mat4d zoomExtents(Path cameraPath, math::Vec3d centre, double extent)
{
    NavigatedCamera const c = readCamera(cameraPath);
    math::Vec2u const resolution = Scene::resolution(c.camera, true, true);
    math::Vec2d const fitted = fittedFilm(c.sensor, filmSize(c.sensor), resolution);
    // A connected focal length (an animated zoom lens) counts as it evaluates.
    double const focalLength = firstStep(c.lens, "focalLen").asReal(true);
    // At this distance the extent covers half the shorter side of the film.
    double const distance = extent < kNoExtent
                                ? ((extent * kMillimetre) * focalLength) / (std::min(fitted.x(), fitted.y()) * 0.5)
                                : c.focus;

    double3 const zw = column(c.world, kZ);
    double3 const placed = double3{centre.x(), centre.y(), centre.z()} - distance * (zw / length(zw));
    return store(c, localFor(c, withTranslation(c.world, placed)), true, distance);
}

} // namespace tq::quelt_sdk
