#include "usd/shader_reads.h"

#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "usd/importer_usd_util.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace tq::quelt_sdk {

namespace {

// One input read as the USD type U. The read goes into a working copy, so
// whatever a failed Get leaves behind never reaches the caller.
template <class U>
U readInputAs(usd::UsdShadeConnectableAPI const& api, String const& name, usd::UsdTimeCode time, U const& fallback)
{
    usd::UsdShadeInput const input = api.GetInput(usd::TfToken(name.buf()));
    usd::UsdAttribute const attr = input.GetAttr();
    U value = fallback;
    if (attr.IsValid() && usd::UsdShadeInput::IsInput(attr) && attr.Get(&value, time))
        return value;
    return fallback;
}

template <class T>
inline constexpr bool isDoubleVec = false;
template <std::size_t N>
inline constexpr bool isDoubleVec<math::VecT<N, double>> = true;

// Narrowing rounds each component to the nearest float (ties to even), as
// the conversion of a double to float does; widening back is exact.
template <std::size_t N>
usd::GfVec<float, N> narrowed(double const* value)
{
    usd::GfVec<float, N> result;
    for (std::size_t i = 0; i < N; ++i)
        result[i] = static_cast<float>(value[i]);
    return result;
}

template <std::size_t N>
void widenInto(double* target, usd::GfVec<float, N> const& value)
{
    for (std::size_t i = 0; i < N; ++i)
        target[i] = static_cast<double>(value[i]);
}

// Names past this many bytes are shown by their two ends.
constexpr unsigned long displayNameLimit = 30;
constexpr unsigned long displayNameEnd = 15;
// A UTF-8 character has at most this many continuation bytes.
constexpr unsigned long maxContinuationBytes = 3;

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

} // namespace

template <class T>
T readShadeInput(usd::UsdShadeConnectableAPI& api, String name, usd::UsdTimeCode time, T fallback)
{
    return readInputAs<T>(api, name, time, fallback);
}

template <class T>
T readConnectedValue(usd::UsdShadeConnectableAPI& api, usd::UsdTimeCode time, String name, T fallback)
{
    if constexpr (std::is_same_v<T, math::RgbaT<double>>) {
        T result;
        widenInto(result.data(), readShadeInput<usd::GfVec3f>(api, name, time, narrowed<3>(fallback.data())));
        result.a() = 1.0;
        return result;
    } else if constexpr (isDoubleVec<T>) {
        constexpr std::size_t n = T::componentCount;
        T result;
        if constexpr (n == 3)
            widenInto(result.data(), readShadeInput<usd::GfVec3f>(api, name, time, narrowed<3>(fallback.data())));
        else
            widenInto(result.data(), readInputAs<usd::GfVec<float, n>>(api, name, time, narrowed<n>(fallback.data())));
        return result;
    } else {
        return readInputAs<T>(api, name, time, fallback);
    }
}

template usd::GfVec3f readShadeInput<usd::GfVec3f>(usd::UsdShadeConnectableAPI&, String, usd::UsdTimeCode,
                                                   usd::GfVec3f);
template float readConnectedValue<float>(usd::UsdShadeConnectableAPI&, usd::UsdTimeCode, String, float);
template int readConnectedValue<int>(usd::UsdShadeConnectableAPI&, usd::UsdTimeCode, String, int);
template math::RgbaT<double> readConnectedValue<math::RgbaT<double>>(usd::UsdShadeConnectableAPI&,
                                                                     usd::UsdTimeCode, String,
                                                                     math::RgbaT<double>);
template math::VecT<2, double> readConnectedValue<math::VecT<2, double>>(usd::UsdShadeConnectableAPI&,
                                                                         usd::UsdTimeCode, String,
                                                                         math::VecT<2, double>);
template math::VecT<3, double> readConnectedValue<math::VecT<3, double>>(usd::UsdShadeConnectableAPI&,
                                                                         usd::UsdTimeCode, String,
                                                                         math::VecT<3, double>);
template math::VecT<4, double> readConnectedValue<math::VecT<4, double>>(usd::UsdShadeConnectableAPI&,
                                                                         usd::UsdTimeCode, String,
                                                                         math::VecT<4, double>);
template usd::SdfAssetPath readConnectedValue<usd::SdfAssetPath>(usd::UsdShadeConnectableAPI&, usd::UsdTimeCode,
                                                                 String, usd::SdfAssetPath);
template usd::TfToken readConnectedValue<usd::TfToken>(usd::UsdShadeConnectableAPI&, usd::UsdTimeCode, String,
                                                       usd::TfToken);

usd::UsdAttribute getAttr(usd::UsdPrim prim, String name)
{
    usd::UsdAttribute const plain = prim.GetAttribute(usd::TfToken(name.buf()));
    if (plain.IsValid())
        return plain;
    return prim.GetAttribute(usd::TfToken(std::string(usd::UsdShadeTokens::kInputsPrefix) + name.buf()));
}

String readAttr(usd::UsdAttribute attribute, usd::UsdTimeCode time, char const* defaultText)
{
    usd::TfToken const fallback(defaultText ? defaultText : "");
    usd::TfToken value = fallback;
    if (!attribute.IsValid() || !attribute.Get(&value, time))
        value = fallback;
    std::string const& text = value.GetString();
    return String(text.c_str(), text.size());
}

// The two ends are cut at character boundaries, so a long name in any script
// shows whole characters: the head backs off a character it would split and
// the tail starts after one, which makes such a result a few bytes shorter.
String primDisplayName(usd::UsdPrim prim)
{
    if (!prim.IsValid())
        return String();
    std::string const& name = prim.GetName().GetString();
    if (name.size() <= displayNameLimit)
        return String(name.c_str(), name.size());
    // Backing off stops after one character's worth of continuation bytes,
    // so a name that is not UTF-8 at all keeps ends close to the byte counts.
    unsigned long head = displayNameEnd;
    for (unsigned long step = 0; step < maxContinuationBytes && head > 0 && isContinuationByte(name[head]); ++step)
        --head;
    unsigned long tail = name.size() - displayNameEnd;
    for (unsigned long step = 0; step < maxContinuationBytes && tail < name.size() && isContinuationByte(name[tail]);
         ++step)
        ++tail;
    std::string const shown = name.substr(0, head) + "..." + name.substr(tail);
    return String(shown.c_str(), shown.size());
}

} // namespace tq::quelt_sdk
