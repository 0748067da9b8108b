#include "nodes/solar/solar_context.h"

#include "core/math/tq_matrix_ops.h"
#include "nodes/core/records.h"
#include "nodes/location/utc_offset.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/interfaces/path.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/sun/sun_internal.h"
#include "quelt_sdk/sun/sun_time.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;
using quelt_sdk::interfaces::IPath;
using quelt_sdk::interfaces::IScene;

struct SolarContext {
    InputInfo<unsigned long long> day{String("day")};
    InputInfo<String> month{String("month")};
    InputInfo<long long> year{String("year")};
    InputInfo<unsigned long long> hour{String("hour")};
    InputInfo<unsigned long long> minute{String("minute")};
    InputInfo<unsigned long long> second{String("second")};
    InputInfo<bool> useDst{String("useDst")};
    // Kept, though only the coordinates count: a city reaches them through
    // the coordinates its choice writes.
    InputInfo<String> city{String("city")};
    InputInfo<double> latitude{String("latitude")};
    InputInfo<double> longitude{String("longitude")};
    InputInfo<double> rotation{String("rotation")};
    // Looked up afresh at every Prep; neither owned nor counted.
    InputInfo<INode*> direction{String("direction")};
    InputInfo<INode*> dateTime{String("dateTime")};
    InputInfo<INode*> location{String("location")};
    OutputInfo outAngles{String("outAngles")};
    OutputInfo outDir{String("outDir")};
    OutputInfo outXform{String("outXform")};
    OutputInfo outUtcOffset{String("outUtcOffset")};
    // From the last Prep that succeeded; zero before the first.
    math::Vec2d angles{};    // altitude, azimuth, radians
    math::Mat3d frame{};     // axis 2 is the direction sunlight travels
    double utcOffset = 0.0;  // hours
};

// ---- Frames ------------------------------------------------------------------------------------

// The world transform of the first path from the world to the node, at time
// 0 and for no instancer element; false when no path reaches it.
bool firstInstanceTransform(IPath* path, math::Mat4d& transform)
{
    if (!path)
        return false;
    constexpr unsigned long long kNoElement = std::numeric_limits<unsigned long long>::max();
    transform = path->transform(0.0, kNoElement);
    path->decRef(); // the scene's look-up handed over a reference
    return true;
}

// The transform's three axes without translation, all divided by the
// longest: a uniform scale goes, a non-uniform one only in part, and an
// all-zero orientation stays zero.
math::Mat3d normalisedOrientation(math::Mat4d const& t)
{
    math::Mat3d n{};
    double longest = 0.0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        double lengthSquared = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            n.at(c, axis) = t.at(c, axis);
            lengthSquared += t.at(c, axis) * t.at(c, axis);
        }
        longest = std::max(longest, std::sqrt(lengthSquared));
    }
    double const k = longest != 0.0 ? 1.0 / longest : 1.0;
    for (double& e : n.m)
        e *= k;
    return n;
}

// The turn of the north direction about the vertical z axis, from +x
// towards +y.
math::Mat3d northTurn(double degrees)
{
    double const theta = degrees * (std::numbers::pi / 180.0);
    double const c = std::cos(theta);
    double const s = std::sin(theta);
    math::Mat3d r = math::Mat3d::identity;
    r.at(0, 0) = c;
    r.at(1, 0) = s;
    r.at(0, 1) = -s;
    r.at(1, 1) = c;
    return r;
}

// ---- Procedures --------------------------------------------------------------------------------

bool initSolarContext(INode* node, void** data)
{
    SolarContext* const r = initRecord<SolarContext>(node, data);
    return r &&
           bindInputs(node, r->day, r->month, r->year, r->hour, r->minute, r->second, r->useDst, r->city,
                      r->latitude, r->longitude, r->rotation, r->direction, r->dateTime, r->location) &&
           bindOutputs(node, r->outAngles, r->outDir, r->outXform, r->outUtcOffset);
}

bool prepSolarContext(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const r = static_cast<SolarContext*>(data);
    if (!prepInputs(r->day, r->month, r->year, r->hour, r->minute, r->second, r->useDst, r->city, r->latitude,
                    r->longitude, r->rotation, r->direction, r->dateTime, r->location))
        return false;

    // The sun frame turns with the north direction and, for a sun placed in
    // the scene, with the orientation of its first instance.
    math::Mat3d turn = northTurn(readInput(r->rotation, nullptr));
    RefersTo<IScene> const scene(node->scene(false));
    math::Mat4d world{};
    if (scene && node->isTypeOf(String("sun")) && firstInstanceTransform(scene.get()->firstPathToID(node->id(), true), world))
        turn = normalisedOrientation(world) * turn;

    quelt_sdk::sun::Place place;
    place.latitude = readInput(r->latitude, nullptr);
    place.longitude = readInput(r->longitude, nullptr);
    place.utcOffset = utcoffset::lookup(place.latitude, place.longitude);
    if (INode* const location = readInput(r->location, nullptr))
        place = quelt_sdk::sun::readPlace(quelt_sdk::Node(location));

    quelt_sdk::sun::CivilTime local;
    local.day = readInput(r->day, nullptr);
    local.month = quelt_sdk::parseMonth(readInput(r->month, nullptr));
    local.year = readInput(r->year, nullptr);
    local.hour = readInput(r->hour, nullptr);
    local.minute = readInput(r->minute, nullptr);
    local.second = readInput(r->second, nullptr);
    local.useDst = readInput(r->useDst, nullptr);
    if (INode* const dateTime = readInput(r->dateTime, nullptr))
        local = quelt_sdk::sun::readCivilTime(quelt_sdk::Node(dateTime));

    double const julianDate = quelt_sdk::computeJulianDate(
        local.year, local.month, static_cast<long long>(local.day), static_cast<long long>(local.hour),
        static_cast<long long>(local.minute), static_cast<double>(local.second), place.utcOffset, local.useDst);
    r->angles = quelt_sdk::computeSunAngles(julianDate, place.latitude, place.longitude);
    r->frame = turn * quelt_sdk::sphericalToCartesian(r->angles);
    r->utcOffset = place.utcOffset;

    // A transform named as the direction replaces the frame whole, where the
    // scene reaches it; angles and offset still follow date and place.
    if (INode* const direction = readInput(r->direction, nullptr)) {
        if (scene && firstInstanceTransform(scene.get()->firstPathToNode(direction, true), world))
            r->frame = normalisedOrientation(world);
    }
    return true;
}

bool evalSolarContext(EvalCtx* ctx, void* out)
{
    SolarContext const* const r = evalRecord<SolarContext>(ctx);
    if (!r)
        return false;
    if (asks(ctx, r->outAngles))
        return answer(out, r->angles);
    if (asks(ctx, r->outDir)) {
        // The frame's third axis, elements 6 to 8.
        math::Vec3d const dir{r->frame.m[6], r->frame.m[7], r->frame.m[8]};
        return answer(out, dir);
    }
    if (asks(ctx, r->outXform))
        return answer(out, r->frame);
    if (asks(ctx, r->outUtcOffset))
        return answer(out, r->utcOffset);
    return false;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool solarContextInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initSolarContext(node, data);
}

extern "C" TQ_API bool solarContextPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepSolarContext(node, data);
}

extern "C" TQ_API bool solarContextEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalSolarContext(ctx, out);
}

extern "C" TQ_API bool solarContextFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::SolarContext>(data);
}
