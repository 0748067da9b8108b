// The one read every shader input of a network goes through. The value is
// always the input's own, read before anything else, so a texture feeding an
// input never changes what the input itself holds; only a source that
// yields no node (a coordinate reader, an interface input) hands its value
// on, read as an input of the source prim whatever kind of attribute the
// connection reached.

#include "usd/importer_usd.h"

#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "usd/shader_reads.h"

namespace tq::quelt_sdk {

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
    if (!record.node)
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
