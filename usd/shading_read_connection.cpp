// The one read every shader input of a network goes through. The value is
// always the input's own, read before anything else, so a texture feeding an
// input never changes what the input itself holds; only a source that
// yields no node (a coordinate reader, an interface input) hands its value
// on, read as an input of the source prim whatever kind of attribute the
// connection reached.

#include "usd/importer_usd.h"

#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "usd/display_color.h"
#include "usd/shader_reads.h"

#include <optional>
#include <type_traits>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// The components of a primvar into an input's value: as many as both have,
// the rest left as they were; a colour's alpha stays opaque.
template <class T>
void assignComponents(std::vector<double> const& components, T& value)
{
    if (components.empty())
        return;
    if constexpr (std::is_same_v<T, float>) {
        value = static_cast<float>(components[0]);
    } else if constexpr (std::is_same_v<T, math::RgbaT<double>>) {
        if (components.size() == 1) {
            value.r() = value.g() = value.b() = components[0];
            return;
        }
        for (std::size_t i = 0; i < 3 && i < components.size(); ++i)
            value.data()[i] = components[i];
    } else if constexpr (std::is_same_v<T, math::VecT<2, double>> || std::is_same_v<T, math::VecT<3, double>>
                         || std::is_same_v<T, math::VecT<4, double>>) {
        for (std::size_t i = 0; i < T::componentCount && i < components.size(); ++i)
            value.data()[i] = components[i];
    }
}

} // namespace

template <class T>
NodeConnection ImporterUsd::readConnection(usd::UsdPrim material, usd::UsdPrim parent,
                                           usd::UsdShadeConnectableAPI& shader, String input, T& value)
{
    value = readConnectedValue<T>(shader, timeCode, input, value);
    NodeConnection record;
    // Unlike the value, authorship also counts a plain attribute of the name,
    // which is how the custom inputs are often written.
    usd::UsdAttribute const attr = getAttr(shader.GetPrim(), input);
    record.authored = attr.IsValid() && attr.IsAuthored();
    usd::UsdShadeConnectableAPI source = getConnectedOutput(shader, input, record.sourceName, record.sourceType);
    if (!source)
        return record;
    record.node = traverseConnectableAPI(material, parent, source, input);
    if (record.node) {
        if (auto const* scaled = scaledTextureAlphas.findNode(String(record.node.id()))) {
            record.alpha = scaled->value.alpha;
            record.alphaInverted = scaled->value.inverted;
        }
        return record;
    }
    // A primvar reader gives the primvar of the gprim being shaded, else its
    // own fallback: that is what the reader means, and a network feeding the
    // diffuse colour from displayColor is how most exporters write it.
    usd::TfToken const primvar = primvarReaderName(source.GetPrim(), timeCode);
    if (!primvar.IsEmpty()) {
        if (std::optional<std::vector<double>> const found = primvarMean(primvarHost, primvar, timeCode)) {
            assignComponents(*found, value);
            return record;
        }
        value = readConnectedValue<T>(source, timeCode, String("fallback"), value);
        return record;
    }
    value = readConnectedValue<T>(source, timeCode, record.sourceName, value);
    return record;
}

template NodeConnection ImporterUsd::readConnection<float>(usd::UsdPrim, usd::UsdPrim, usd::UsdShadeConnectableAPI&,
                                                           String, float&);
template NodeConnection ImporterUsd::readConnection<int>(usd::UsdPrim, usd::UsdPrim, usd::UsdShadeConnectableAPI&,
                                                         String, int&);
template NodeConnection ImporterUsd::readConnection<math::RgbaT<double>>(usd::UsdPrim, usd::UsdPrim,
                                                                         usd::UsdShadeConnectableAPI&, String,
                                                                         math::RgbaT<double>&);
template NodeConnection ImporterUsd::readConnection<math::VecT<2, double>>(usd::UsdPrim, usd::UsdPrim,
                                                                           usd::UsdShadeConnectableAPI&, String,
                                                                           math::VecT<2, double>&);
template NodeConnection ImporterUsd::readConnection<math::VecT<3, double>>(usd::UsdPrim, usd::UsdPrim,
                                                                           usd::UsdShadeConnectableAPI&, String,
                                                                           math::VecT<3, double>&);
template NodeConnection ImporterUsd::readConnection<math::VecT<4, double>>(usd::UsdPrim, usd::UsdPrim,
                                                                           usd::UsdShadeConnectableAPI&, String,
                                                                           math::VecT<4, double>&);
template NodeConnection ImporterUsd::readConnection<usd::TfToken>(usd::UsdPrim, usd::UsdPrim,
                                                                  usd::UsdShadeConnectableAPI&, String,
                                                                  usd::TfToken&);
template NodeConnection ImporterUsd::readConnection<usd::SdfAssetPath>(usd::UsdPrim, usd::UsdPrim,
                                                                       usd::UsdShadeConnectableAPI&, String,
                                                                       usd::SdfAssetPath&);

} // namespace tq::quelt_sdk
