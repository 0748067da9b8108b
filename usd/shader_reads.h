#pragma once

// The plain reads the material translation makes of a shading network: one
// shader input as a value of the type the translation holds, a custom
// attribute of a shader by name, and a token attribute as text. Each keeps
// the caller's fallback whenever nothing can be read, so a value the caller
// holds survives a failed read; none follows a connection or logs anything.
//
// Declared here rather than kept file-local so the translation's readers and
// the tests reach them; they carry no export mark and stay inside the
// library. The display name of a prim is declared with the other naming
// helpers in usd/importer_usd_util.h.

#include "core/text/tq_string.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

// The value of the input "inputs:" + name of the connectable at the time, or
// the fallback when the prim has no such input or its value at that time is
// missing or of another type. Instantiated for float, int, SdfAssetPath and
// TfToken (read as themselves), math::VecT<2|3|4, double> (read as GfVec2f,
// GfVec3f and GfVec4f) and math::RgbaT<double> (read as a GfVec3f colour).
// The double types pass through single precision both ways: a fallback that
// comes back is narrowed to float in each component, and a colour's alpha is
// always 1, because USD colours carry none.
template <class T>
T readConnectedValue(usd::UsdShadeConnectableAPI& api, usd::UsdTimeCode time, String name, T fallback);

// The same read of a GfVec3f, through which colours and three-component
// vectors go. Note the order: the name comes before the time here.
template <class T>
T readShadeInput(usd::UsdShadeConnectableAPI& api, String name, usd::UsdTimeCode time, T fallback);

// The prim's attribute named exactly name when the prim has it, else its
// shading input "inputs:" + name, valid or not: the bare name wins when both
// exist, and an absent attribute comes back invalid rather than as an error.
usd::UsdAttribute getAttr(usd::UsdPrim prim, String name);

// The value of the attribute getAttr finds for name at the time, or the
// fallback when there is none or it holds another type than T.
template <class T>
T readAttrValue(usd::UsdPrim const& prim, String name, usd::UsdTimeCode time, T const& fallback)
{
    usd::UsdAttribute const attr = getAttr(prim, name);
    T value = fallback;
    if (attr.IsValid() && attr.Get(&value, time))
        return value;
    return fallback;
}

// The text of the token the attribute holds at the time, or defaultText when
// the attribute is invalid or holds no token there. An authored empty token
// gives "" whatever the default.
String readAttr(usd::UsdAttribute attribute, usd::UsdTimeCode time, char const* defaultText);

} // namespace tq::quelt_sdk
