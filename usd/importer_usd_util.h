#pragma once

// The small helpers every part of the USD import shares: the debug switch,
// the loose match of attribute names, asset paths as file paths, and the
// names and node paths the import gives prims. A prim met twice (an instance
// and its prototype, a material and the prims bound to it) must come out
// under the same name each time, so these keep no state.
//
// Declared here rather than kept file-local so the tests reach them; they
// carry no export mark and stay inside the library.

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

// Whether TQ_USD_DEBUG was exactly "1" when first asked; fixed for the life
// of the process after that.
bool logDebugEnv();

// The debug line every prim reader starts with, "read <kind> <display name>
// (name: ..., usdpath: ...)", when debug logging is on; nothing otherwise.
void logPrimRead(char const* kind, String const& displayName, String const& name, String const& usdPath);

// Whether a USD attribute name stands for the wanted one: equal ignoring
// ASCII case, or ending in ":" and the wanted name, so any namespace in front
// is allowed ("inputs:Radius" and "a:b:radius" stand for "radius",
// "xradius" does not).
bool attrNameMatches(String attributeName, String wanted);

// The file path of a resolved asset: a file inside a usdz package
// ("pkg.usdz[inner/file.png]") becomes "pkg/inner/file.png", the package name
// without its extension serving as the directory it is unpacked to. "" for an
// asset the resolver did not find.
String resolvedAssetPath(usd::SdfAssetPath assetPath);

// The node name of one prim name: the name itself when it is a simple C
// identifier, else "_" and the decimal digits of its hash.
String nodeNameOf(String name);

// The node path of a USD path below the import's root id: each component
// turned into a node name as above, joined by "/". A property path gives
// its prim's node path; the empty path gives "" whatever the root.
String getPrimPath(String root, usd::SdfPath path);

// The node name of a prim: its USD name made a node name as above; an
// invalid prim is named as the empty text is ("_0").
String primName(usd::UsdPrim prim);

// The node path of a prim, as of its path; "" for an invalid prim.
String getPrimPath(String root, usd::UsdPrim prim);

// The first attribute of the prim, in attribute order, whose trimmed name
// stands for name (attrNameMatches); an invalid attribute when none does.
usd::UsdAttribute getMatchingAttr(usd::UsdPrim prim, String name);

// The qsa scene text a prim carries: the string value of its first
// attribute (in attribute order) whose name holds "quelt_qsa" in any case,
// with each backslash-n made a line feed. "" for a prim that is invalid,
// undefined, abstract, inactive or unloaded, without such an attribute, or
// whose first such attribute holds no readable, non-empty string.
String getQueltQsaAttrText(usd::UsdPrim prim);

// The prim's name for display: its USD name, or for a name past 30 bytes its
// first and last 15 bytes around "...". "" for an invalid prim.
String primDisplayName(usd::UsdPrim prim);

// The attribute's value at the time as the importer's type T, or fallback
// when the attribute is invalid or holds none of the USD types T is read
// from. Each instance names those types; none converts a colour space or
// clamps.
template <class T>
T readAttr(usd::UsdAttribute attribute, usd::UsdTimeCode time, T fallback);

// A colour: a GfVec4f as it is, else a GfVec3f with alpha 1, each component
// widened to double.
template <>
math::RgbaT<double> readAttr(usd::UsdAttribute attribute, usd::UsdTimeCode time, math::RgbaT<double> fallback);

} // namespace tq::quelt_sdk
