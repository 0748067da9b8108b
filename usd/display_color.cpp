#include "usd/display_color.h"

#include "usd/sdk/usd_geom/usd_geom_primvar_flatten.h"
#include "usd/sdk/usd_shade/usd_shade_connectable_api.h"
#include "usd/sdk/vt/vt_value.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tq::quelt_sdk {

namespace {

constexpr std::string_view primvarsPrefix = "primvars:";

template <class Scalar>
void addScalar(std::vector<double>& sum, Scalar const& value)
{
    if (sum.empty())
        sum.assign(1, 0.0);
    sum[0] += static_cast<double>(value);
}

template <class Vec>
void addVec(std::vector<double>& sum, Vec const& value)
{
    if (sum.empty())
        sum.assign(Vec::dimension, 0.0);
    for (std::size_t i = 0; i < Vec::dimension; ++i)
        sum[i] += static_cast<double>(value[i]);
}

// The mean of an array of T, or of a single T; false for any other value.
template <class T>
bool meanOf(usd::VtValue const& value, std::vector<double>& out)
{
    auto add = [&](T const& v) {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, usd::GfHalf>)
            addScalar(out, v);
        else
            addVec(out, v);
    };
    if (value.IsHolding<T>()) {
        add(value.UncheckedGet<T>());
        return true;
    }
    if (!value.IsHolding<usd::VtArray<T>>())
        return false;
    usd::VtArray<T> const& array = value.UncheckedGet<usd::VtArray<T>>();
    if (array.empty())
        return false;
    for (T const& v : array)
        add(v);
    for (double& c : out)
        c /= static_cast<double>(array.size());
    return true;
}

std::optional<std::vector<double>> meanOfValue(usd::VtValue const& value)
{
    std::vector<double> out;
    if (meanOf<float>(value, out) || meanOf<double>(value, out) || meanOf<usd::GfHalf>(value, out)
        || meanOf<usd::GfVec2f>(value, out) || meanOf<usd::GfVec3f>(value, out) || meanOf<usd::GfVec4f>(value, out)
        || meanOf<usd::GfVec2d>(value, out) || meanOf<usd::GfVec3d>(value, out) || meanOf<usd::GfVec4d>(value, out)
        || meanOf<usd::GfVec3h>(value, out) || meanOf<usd::GfVec4h>(value, out))
        return out;
    return std::nullopt;
}

// The primvar's value, flattened through its indices when it has them.
std::optional<std::vector<double>> primvarValue(usd::UsdGeomPrimvar const& primvar, usd::UsdTimeCode time)
{
    usd::VtValue raw;
    if (!primvar.GetAttr().HasAuthoredValue() || !primvar.GetAttr().Get(&raw, time))
        return std::nullopt;
    // Indices only reorder and repeat the values, and the mean of the
    // values as indexed is what the faces show.
    usd::VtArray<int> indices;
    if (primvar.GetIndices(&indices, time) && !indices.empty()) {
        usd::VtArray<usd::GfVec3f> colours;
        if (usd::UsdGeomFlattenPrimvar(raw, indices, primvar.GetElementSize(), &colours))
            return meanOfValue(usd::VtValue(colours));
        usd::VtArray<float> floats;
        if (usd::UsdGeomFlattenPrimvar(raw, indices, primvar.GetElementSize(), &floats))
            return meanOfValue(usd::VtValue(floats));
    }
    return meanOfValue(raw);
}

// How many interface inputs a value is passed through before the chain is
// taken for a loop.
constexpr int maxInterfaceHops = 32;

// The attribute whose value an input takes: an input connected to another
// input (a material's or node graph's interface) takes that one's, which may
// be connected on in turn. A chain that ends at an output, or at an input
// with no value, gives no value: the reader then has no name to read.
usd::UsdAttribute valueProducer(usd::UsdAttribute attr)
{
    for (int hop = 0; attr.IsValid() && hop < maxInterfaceHops; ++hop) {
        usd::UsdShadeConnectableAPI source;
        usd::TfToken sourceName;
        usd::UsdShadeAttributeType sourceType = usd::UsdShadeAttributeType::Invalid;
        if (!usd::UsdShadeConnectableAPI::GetConnectedSource(attr, &source, &sourceName, &sourceType))
            return attr;
        if (sourceType != usd::UsdShadeAttributeType::Input)
            return {};
        attr = source.GetInput(sourceName).GetAttr();
    }
    return {};
}

} // namespace

std::optional<std::vector<double>> primvarMean(usd::UsdPrim const& gprim, usd::TfToken const& name,
                                               usd::UsdTimeCode time)
{
    bool own = true;
    for (usd::UsdPrim prim = gprim; prim.IsValid() && !prim.IsPseudoRoot(); prim = prim.GetParent(), own = false) {
        usd::UsdGeomPrimvar const primvar = usd::UsdGeomPrimvarsAPI(prim).GetPrimvar(name);
        if (!primvar || !primvar.GetAttr().HasAuthoredValue())
            continue;
        if (!own && primvar.GetInterpolation() != "constant")
            continue;
        return primvarValue(primvar, time);
    }
    return std::nullopt;
}

usd::TfToken primvarReaderName(usd::UsdPrim const& shader, usd::UsdTimeCode time)
{
    usd::TfToken id;
    usd::UsdAttribute const idAttr = shader.GetAttribute(usd::TfToken("info:id"));
    if (!idAttr.IsValid() || !idAttr.Get(&id, time))
        return {};
    std::string const& text = id.GetString();
    if (text.rfind("UsdPrimvarReader_", 0) != 0 || text == "UsdPrimvarReader_float2")
        return {};
    usd::UsdAttribute const varname = valueProducer(shader.GetAttribute(usd::TfToken("inputs:varname")));
    std::string name;
    usd::TfToken token;
    if (!varname.IsValid())
        return {};
    if (varname.Get(&token, time))
        name = token.GetString();
    else if (!varname.Get(&name, time))
        return {};
    if (name.rfind(primvarsPrefix, 0) == 0)
        name.erase(0, primvarsPrefix.size());
    return usd::TfToken(name);
}

String primvarVariant(usd::UsdPrim const& material, usd::UsdPrim const& gprim, usd::UsdTimeCode time)
{
    if (!material.IsValid() || !gprim.IsValid())
        return String();
    std::string seen;
    std::vector<usd::UsdPrim> pending{material};
    while (!pending.empty()) {
        usd::UsdPrim const prim = pending.back();
        pending.pop_back();
        // An instanceable material's readers are its proxies' (see
        // findPreviewSurfaces).
        bool const instance = prim == material && prim.IsInstance();
        for (usd::UsdPrim const& child : instance ? prim.GetFilteredChildren(usd::UsdTraverseInstanceProxies())
                                                  : prim.GetChildren())
            pending.push_back(child);
        usd::TfToken const name = primvarReaderName(prim, time);
        if (name.IsEmpty())
            continue;
        std::optional<std::vector<double>> const value = primvarMean(gprim, name, time);
        if (!value)
            continue;
        seen += name.GetString();
        for (double const c : *value) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, ":%.9g", c);
            seen += buffer;
        }
        seen += ';';
    }
    if (seen.empty())
        return String();
    return String("_pv") + String(std::to_string(std::hash<std::string>{}(seen)).c_str());
}

} // namespace tq::quelt_sdk
