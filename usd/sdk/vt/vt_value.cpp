/*
 * Implements the run-time side of casting for VtValue, where types are known only as type_info. A
 * cast maps both the held type and the target to a Number, reads the held number into a long
 * double, then writes it out as the target type after a range check. An empty VtValue stands for
 * every refusal, so no step of a cast throws or posts an error of its own to signal one. Reporting
 * a mismatched read is separate and is done by reportWrongType.
 */
#include "usd/sdk/vt/vt_value.h"

#include "usd/sdk/gf/gf_half.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <typeindex>

namespace tq::usd {

namespace {

// The arithmetic types between which values cast. Every one is read into a
// long double, whose 64-bit significand holds every 64-bit integer exactly.
enum class Number {
    Bool, Char, SChar, UChar, Short, UShort, Int, UInt, Long, ULong, LongLong, ULongLong, Half, Float, Double, None
};

// Matches exact types, not widths: int, long and long long stay distinct even where two of them
// have the same size. Anything unlisted, including void and std::string, gives None, which the
// callers take as "not a number".
Number numberKind(std::type_info const& t) noexcept
{
    std::type_index const i(t);
    if (i == typeid(bool)) return Number::Bool;
    if (i == typeid(char)) return Number::Char;
    if (i == typeid(signed char)) return Number::SChar;
    if (i == typeid(unsigned char)) return Number::UChar;
    if (i == typeid(short)) return Number::Short;
    if (i == typeid(unsigned short)) return Number::UShort;
    if (i == typeid(int)) return Number::Int;
    if (i == typeid(unsigned int)) return Number::UInt;
    if (i == typeid(long)) return Number::Long;
    if (i == typeid(unsigned long)) return Number::ULong;
    if (i == typeid(long long)) return Number::LongLong;
    if (i == typeid(unsigned long long)) return Number::ULongLong;
    if (i == typeid(GfHalf)) return Number::Half;
    if (i == typeid(float)) return Number::Float;
    if (i == typeid(double)) return Number::Double;
    return Number::None;
}

template <class T>
long double read(VtValue const& v) noexcept
{
    return static_cast<long double>(v.UncheckedGet<T>());
}

// The kind must come from the value's own type, because UncheckedGet casts the holder without
// checking it. castTo rules out None first, so the final zero is not a result it can see.
long double readNumber(VtValue const& v, Number kind) noexcept
{
    switch (kind) {
    case Number::Bool: return v.UncheckedGet<bool>() ? 1.0L : 0.0L;
    case Number::Char: return read<char>(v);
    case Number::SChar: return read<signed char>(v);
    case Number::UChar: return read<unsigned char>(v);
    case Number::Short: return read<short>(v);
    case Number::UShort: return read<unsigned short>(v);
    case Number::Int: return read<int>(v);
    case Number::UInt: return read<unsigned int>(v);
    case Number::Long: return read<long>(v);
    case Number::ULong: return read<unsigned long>(v);
    case Number::LongLong: return read<long long>(v);
    case Number::ULongLong: return read<unsigned long long>(v);
    case Number::Half: return static_cast<long double>(static_cast<float>(v.UncheckedGet<GfHalf>()));
    case Number::Float: return read<float>(v);
    case Number::Double: return read<double>(v);
    case Number::None: break;
    }
    return 0.0L;
}

template <class T>
VtValue toInteger(long double x)
{
    // NaN and infinities must leave here, since converting them to an integer type is undefined.
    if (!std::isfinite(x))
        return {};
    long double const t = std::trunc(x);
    // The range is tested after truncation, so for unsigned char 255.9 gives 255 and -0.9 gives 0,
    // while 256 and -1 give the empty value.
    if (t < static_cast<long double>(std::numeric_limits<T>::min())
        || t > static_cast<long double>(std::numeric_limits<T>::max()))
        return {};
    return VtValue(static_cast<T>(t));
}

template <class T>
VtValue toReal(long double x, long double max)
{
    // Only finite numbers are tested, so infinities and NaN pass through. A double of 1e39 exceeds
    // the largest float and gives the empty value.
    if (std::isfinite(x) && std::fabs(x) > max)
        return {};
    return VtValue(static_cast<T>(x));
}

VtValue writeNumber(long double x, Number kind)
{
    switch (kind) {
    case Number::Bool: {
        // Going through unsigned char applies the same truncation: 0.5 becomes false, 1.9 becomes
        // true, and 2 or -1 is refused.
        VtValue const b = toInteger<unsigned char>(x);
        if (b.IsEmpty() || b.UncheckedGet<unsigned char>() > 1)
            return {};
        return VtValue(b.UncheckedGet<unsigned char>() == 1);
    }
    case Number::Char: return toInteger<char>(x);
    case Number::SChar: return toInteger<signed char>(x);
    case Number::UChar: return toInteger<unsigned char>(x);
    case Number::Short: return toInteger<short>(x);
    case Number::UShort: return toInteger<unsigned short>(x);
    case Number::Int: return toInteger<int>(x);
    case Number::UInt: return toInteger<unsigned int>(x);
    case Number::Long: return toInteger<long>(x);
    case Number::ULong: return toInteger<unsigned long>(x);
    case Number::LongLong: return toInteger<long long>(x);
    case Number::ULongLong: return toInteger<unsigned long long>(x);
    case Number::Half: {
        if (std::isfinite(x) && std::fabs(x) > static_cast<long double>(HALF_MAX))
            return {};
        return VtValue(GfHalf(static_cast<float>(x)));
    }
    case Number::Float: return toReal<float>(x, std::numeric_limits<float>::max());
    case Number::Double: return toReal<double>(x, std::numeric_limits<double>::max());
    case Number::None: break;
    }
    return {};
}

} // namespace

bool VtValue::canCast(std::type_info const& from, std::type_info const& to) noexcept
{
    if (from == typeid(void))
        return false;
    // Looks at types alone, so true does not promise that a particular number fits: int to
    // unsigned char is allowed here, yet castTo gives the empty value for 300.
    return from == to || (numberKind(from) != Number::None && numberKind(to) != Number::None);
}

VtValue VtValue::castTo(VtValue const& value, std::type_info const& to)
{
    if (value.IsEmpty())
        return {};
    // Must precede the numeric path: it lets non-numeric types cast to themselves, and the copy
    // shares the held object.
    if (value.GetType() == to)
        return value;
    Number const from = numberKind(value.GetType());
    Number const target = numberKind(to);
    if (from == Number::None || target == Number::None)
        return {};
    return writeNumber(readNumber(value, from), target);
}

void VtValue::reportWrongType(std::type_info const& wanted) const
{
    TfPostError(std::string("A value holding ") + (IsEmpty() ? "nothing" : GetType().name()) + " was read as "
                + wanted.name());
}

} // namespace tq::usd
