// Limit keys of input entries and the check that completes an input's
// metadata once its entry has been read.

#include "quelt_sdk/qnd/qndparser.h"

#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/interfaces/attr.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

// Exclusive bounds are stored as the neighbouring double, down to the
// smallest subnormal: value-changing float optimisations would break them.
#if defined(__FAST_MATH__)
#error "the node-definition reader needs strict IEEE floating point"
#endif

namespace tq::quelt_sdk::impl {

namespace {

// Yields null both for null metadata and for metadata of another implementation, so callers need a
// single null test.
AttrInfo* implInfo(interfaces::IAttrInfo* info)
{
    return dynamic_cast<AttrInfo*>(info);
}

// Relies on the enumerator order: whatever lies between Int and Mat4 counts as numeric, so a new
// attribute type must be placed with that in mind.
bool isNumericTag(AttrType tag)
{
    return tag >= AttrType::Int && tag <= AttrType::Mat4;
}

// Tags in this range have several components but share one scalar Real per limit; setAttrDataType
// makes that mapping.
bool isRealLimitTag(AttrType tag)
{
    return tag >= AttrType::Vec2 && tag <= AttrType::Mat4;
}

// Round half away from zero, saturating instead of overflowing.
long long roundClampInt(double x)
{
    double const r = std::round(x);
    // 2^63 is exact as a double while INT64_MAX is not, so the test uses the power of two with >=.
    // The lower bound -2^63 is itself a valid result, hence the strict < below.
    if (r >= 9223372036854775808.0)
        return INT64_MAX;
    if (r < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<long long>(r);
}

unsigned long long roundClampUInt(double x)
{
    // Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
    // numbers.
    if (!(x > 0.0))
        return 0;
    double const r = std::round(x);
    if (r >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<unsigned long long>(r);
}

// A limit of another numeric tag, read in the type being completed.
template <class T>
T scalarOf(AttrData const& d)
{
    // The source tag selects the payload member to read, and integer conversions saturate: Int -5
    // read as unsigned gives 0, and a UInt above INT64_MAX read as signed gives INT64_MAX. Real
    // 2.5 read as an integer rounds to 3.
    switch (d.tag) {
    case AttrType::Int:
        if constexpr (std::is_same_v<T, unsigned long long>)
            return d.payload.integer < 0 ? 0ull : static_cast<unsigned long long>(d.payload.integer);
        else
            return static_cast<T>(d.payload.integer);
    case AttrType::UInt:
        if constexpr (std::is_same_v<T, long long>)
            return d.payload.uinteger > static_cast<unsigned long long>(INT64_MAX)
                       ? INT64_MAX
                       : static_cast<long long>(d.payload.uinteger);
        else
            return static_cast<T>(d.payload.uinteger);
    default:
        if constexpr (std::is_same_v<T, long long>)
            return roundClampInt(d.payload.reals[0]);
        else if constexpr (std::is_same_v<T, unsigned long long>)
            return roundClampUInt(d.payload.reals[0]);
        else
            return d.payload.reals[0];
    }
}

// T alone picks the payload member and the tag is not checked, so callers must make sure the data
// already carries the tag that goes with T.
template <class T>
T& slot(AttrData& d)
{
    if constexpr (std::is_same_v<T, long long>)
        return d.payload.integer;
    else if constexpr (std::is_same_v<T, unsigned long long>)
        return d.payload.uinteger;
    else
        return d.payload.reals[0];
}

// The value arrives by copy, so it survives the payload reset even when it was read from the same
// data.
template <class T>
void setScalar(AttrData& d, AttrType tag, T value)
{
    d.tag = tag;
    d.payload = AttrPayload{};
    slot<T>(d) = value;
}

// Widens the hard range to [lo, hi] (starting from [0, 1] when a hard limit
// is missing) and fits the soft limits into it.
template <class T>
void completeLimits(AttrInfo* info, AttrType tag, T lo, T hi)
{
    // A hard limit whose tag differs from the wanted one counts as missing and is replaced, not
    // converted. With no limits given, an Int default of 5 yields 0 to 5 and a default of -3
    // yields -3 to 1.
    if (info->m_hardMin.tag != tag)
        setScalar<T>(info->m_hardMin, tag, T(0));
    if (lo < slot<T>(info->m_hardMin))
        slot<T>(info->m_hardMin) = lo;

    if (info->m_hardMax.tag != tag)
        setScalar<T>(info->m_hardMax, tag, T(1));
    if (hi > slot<T>(info->m_hardMax))
        slot<T>(info->m_hardMax) = hi;

    // Read only after both hard limits have been widened, since the soft limits are filled from or
    // clamped to these final bounds.
    T const hardMin = slot<T>(info->m_hardMin);
    T const hardMax = slot<T>(info->m_hardMax);

    if (info->m_softMin.tag == AttrType::Null) {
        setScalar<T>(info->m_softMin, tag, hardMin);
    } else {
        // Unlike a hard limit, a soft limit of another numeric tag keeps its value through
        // conversion.
        T softMin = info->m_softMin.tag == tag ? slot<T>(info->m_softMin) : scalarOf<T>(info->m_softMin);
        if (softMin < hardMin)
            softMin = hardMin;
        setScalar<T>(info->m_softMin, tag, softMin);
    }

    if (info->m_softMax.tag == AttrType::Null) {
        setScalar<T>(info->m_softMax, tag, hardMax);
    } else {
        T softMax = info->m_softMax.tag == tag ? slot<T>(info->m_softMax) : scalarOf<T>(info->m_softMax);
        if (softMax > hardMax)
            softMax = hardMax;
        setScalar<T>(info->m_softMax, tag, softMax);
    }
}

// Upper bounds are inclusive: a range of exactly 1 gives 0.01, while 20 gives 0.1. Beyond 100000
// the step is one percent of the range, so 200000 gives 2000.
double autoStep(double range)
{
    double const r = std::fabs(range);
    if (r <= 0.01)
        return 0.0001;
    if (r <= 0.1)
        return 0.001;
    if (r <= 1.0)
        return 0.01;
    if (r <= 25.0)
        return 0.1;
    if (r <= 250.0)
        return 1.0;
    if (r <= 500.0)
        return 5.0;
    if (r <= 1000.0)
        return 10.0;
    if (r <= 10000.0)
        return 100.0;
    if (r <= 100000.0)
        return 1000.0;
    return r * 0.01;
}

template <class T>
void deriveStep(AttrInfo* info, bool integer)
{
    // A step this close to zero means none was set. The soft limits must already be completed in
    // type T, so completeLimits has to run first.
    if (std::fabs(info->m_step) < 1e-12) {
        double const smin = static_cast<double>(slot<T>(info->m_softMin));
        double const smax = static_cast<double>(slot<T>(info->m_softMax));
        info->m_step = autoStep(smax - smin);
    }
    // Applies to explicit steps as well: 0.5 on an integer input becomes 1.
    if (integer && info->m_step < 1.0)
        info->m_step = 1.0;
}

// Count of the components that bound a vector-like default.
unsigned realComponents(AttrType tag)
{
    // A result of 0 tells checkInputInfo that the value has no real components, and it then leaves
    // limits and step alone.
    return static_cast<unsigned>(impl::componentCount(tag));
}

void assignReal(Input* input, AttrData const& v)
{
    switch (v.tag) {
    case AttrType::Real:
        input->setReal(v.payload.reals[0]);
        break;
// Kind names both the enumerator and the setter, so a type added to this list needs a setter
// spelled the same way.
#define TQ_QND_SET_FROM(Kind, Type)    \
    case AttrType::Kind: {             \
        Type value{};                  \
        v.get(value);                  \
        input->set##Kind(value);       \
        break;                         \
    }
        TQ_QND_SET_FROM(Vec2, math::Vec2d)
        TQ_QND_SET_FROM(Vec3, math::Vec3d)
        TQ_QND_SET_FROM(Vec4, math::Vec4d)
        TQ_QND_SET_FROM(Pos2, math::Pos2d)
        TQ_QND_SET_FROM(Pos3, math::Pos3d)
        TQ_QND_SET_FROM(Quat, math::Quatd)
        TQ_QND_SET_FROM(Rgba, math::Rgbad)
        TQ_QND_SET_FROM(Mat3, math::Mat3d)
        TQ_QND_SET_FROM(Mat4, math::Mat4d)
#undef TQ_QND_SET_FROM
    default:
        break;
    }
}

} // namespace

bool QndParser::isLimitKey(String const& key)
{
    static char const* const keys[] = {"max", "maxex", "min", "minex", "smax", "smaxex", "smin", "sminex"};
    for (char const* k : keys)
        if (key == k)
            return true;
    return false;
}

long long QndParser::limitDirection(String const& key)
{
    // The key test comes first so that an unrelated key ending in "ex" still gives 0. "minex" and
    // "sminex" give 1, moving the bound up to the next value; "maxex" and "smaxex" give -1.
    if (!isLimitKey(key) || !key.endsWith("ex", false))
        return 0;
    return key.contains("min") ? 1 : -1;
}

// Writes limitType only for a limit key on a numeric value; for other keys it succeeds and leaves
// limitType as it was.
bool QndParser::setAttrDataType(AttrData const& value, AttrType& limitType, String key)
{
    if (!isLimitKey(key))
        return true;
    switch (value.tag) {
    case AttrType::Int:
    case AttrType::UInt:
    case AttrType::Real:
        limitType = value.tag;
        return true;
    default:
        if (isRealLimitTag(value.tag)) {
            limitType = AttrType::Real;
            return true;
        }
        error("Cannot set %s on input of type %s", key.buf(), attrTypeName(value.tag));
        return false;
    }
}

// The caller must set limit.tag beforehand, because it selects how the number is read and which
// payload member receives it. The payload changes only when the result is Stored.
QndParser::LimitRead QndParser::readLimit(AttrData& limit, nlohmann::json const& value, long long direction)
{
    if (!value.is_number())
        return LimitRead::NotNumber;
    if (!isNumericTag(limit.tag)) {
        error("cannot assign '%s' to '%s' input", "number", attrTypeName(limit.tag));
        return LimitRead::NotNumeric;
    }

    switch (limit.tag) {
    case AttrType::UInt: {
        // Integer literals are read whole (64 bits); a negative one is raised to 0.
        unsigned long long n = 0;
        // The unsigned test must come first, as is_number_integer is also true for unsigned
        // literals. Going through double would lose digits beyond 2^53.
        if (value.is_number_unsigned())
            n = value.get<std::uint64_t>();
        else if (value.is_number_integer())
            n = value.get<std::int64_t>() < 0 ? 0ull : static_cast<unsigned long long>(value.get<std::int64_t>());
        else
            n = roundClampUInt(value.get<double>());
        // An exclusive bound moves by one whole unit, so "minex" 5 is stored as 6. At either end
        // of the type it stays put instead of wrapping around.
        if (direction > 0 && n != UINT64_MAX)
            ++n;
        else if (direction < 0 && n != 0)
            --n;
        limit.payload.uinteger = n;
        break;
    }
    case AttrType::Int: {
        long long n = 0;
        if (value.is_number_unsigned()) {
            std::uint64_t const u = value.get<std::uint64_t>();
            // Returns before anything is stored, so the previous limit remains; parseNumber turns
            // this into a warning.
            if (u > static_cast<std::uint64_t>(INT64_MAX))
                return LimitRead::OutOfRange;
            n = static_cast<long long>(u);
        } else if (value.is_number_integer()) {
            n = value.get<std::int64_t>();
        } else {
            n = roundClampInt(value.get<double>());
        }
        if (direction > 0 && n != INT64_MAX)
            ++n;
        else if (direction < 0 && n != INT64_MIN)
            --n;
        limit.payload.integer = n;
        break;
    }
    default: {
        double x = value.get<double>();
        if (direction > 0) {
            // The sum only gives nextafter a direction; the bound moves by a single representable
            // step. For magnitudes so large that adding 1 changes nothing, x is stored unchanged.
            double const toward = x + 1.0;
            if (toward != x)
                x = std::nextafter(x, toward);
        } else if (direction < 0) {
            double const toward = x - 1.0;
            if (toward != x)
                x = std::nextafter(x, toward);
        }
        limit.payload.reals[0] = x;
        break;
    }
    }
    return LimitRead::Stored;
}

// An out-of-range limit still counts as success, so one oversized literal does not fail the input.
// False means that the JSON value was no number or the limit's tag is not numeric.
bool QndParser::parseNumber(AttrData& limit, nlohmann::json const& value, long long direction)
{
    switch (readLimit(limit, value, direction)) {
    case LimitRead::Stored:
        return true;
    case LimitRead::OutOfRange:
        warning(String::format("limit %s is out of range for an %s input, ignored", value.dump().c_str(),
                               attrTypeName(limit.tag)));
        return true;
    default:
        return false;
    }
}

bool QndParser::checkInputInfo(Input* input)
{
    if (!input) {
        error("input is null");
        return false;
    }
    AttrInfo* const info = implInfo(input->info());
    if (!info) {
        error("inputInfo is null");
        return false;
    }

    // A reference into the metadata: completeLimits and deriveStep write only limits and step, so
    // the default is still intact when it is handed to the setter.
    AttrData const& v = info->m_value;
    switch (v.tag) {
    case AttrType::Bool:
        input->setBool(v.payload.boolean);
        break;
    case AttrType::Int:
        // The default serves as both lo and hi, so the hard range always grows to include it. For
        // 5 without limits or step, the range 0 to 5 suggests 0.1, which deriveStep raises to 1.
        completeLimits<long long>(info, AttrType::Int, v.payload.integer, v.payload.integer);
        deriveStep<long long>(info, true);
        input->setInt(v.payload.integer);
        info->m_precision = 0;
        break;
    case AttrType::UInt:
        completeLimits<unsigned long long>(info, AttrType::UInt, v.payload.uinteger, v.payload.uinteger);
        deriveStep<unsigned long long>(info, true);
        input->setUInt(v.payload.uinteger);
        info->m_precision = 0;
        break;
    case AttrType::String:
        input->setString(String(v.payload.text));
        break;
    default: {
        unsigned const n = realComponents(v.tag);
        if (n == 0)
            break;
        // The smallest and largest components bound the shared limits. A Vec3 of (-2, 0.5, 3)
        // without limits or step gets -2 to 3 and a step of 0.1.
        double lo = v.payload.reals[0];
        double hi = v.payload.reals[0];
        for (unsigned i = 1; i < n; ++i) {
            if (v.payload.reals[i] < lo)
                lo = v.payload.reals[i];
            if (v.payload.reals[i] > hi)
                hi = v.payload.reals[i];
        }
        completeLimits<double>(info, AttrType::Real, lo, hi);
        deriveStep<double>(info, false);
        assignReal(input, v);
        break;
    }
    }

    // Reached for every value type, including those without limits. An English label that is
    // already present is kept.
    if (!info->m_labels.findNode(String("en")))
        info->m_labels.set(String("en"), input->name().titleCased(true));
    return true;
}

// Outputs get only the fallback English label; their limits, step and value are not touched here.
bool QndParser::checkOutputInfo(interfaces::IOutput* output)
{
    if (!output) {
        error("output is null");
        return false;
    }
    AttrInfo* const info = implInfo(output->info());
    if (!info) {
        error("outputInfo is null");
        return false;
    }
    if (!info->m_labels.findNode(String("en")))
        info->m_labels.set(String("en"), output->name().titleCased(true));
    return true;
}

} // namespace tq::quelt_sdk::impl
