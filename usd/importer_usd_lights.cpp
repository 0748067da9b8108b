// The UsdLux sphere, disk, rectangle and distant light readers. Each asks the
// prim's scene text first: a node of the type the reader would make stands
// in for it and is left as the text made it, while the steps on the prim's
// transform node are still taken.

#include "usd/importer_usd.h"
#include "usd/importer_usd_light_steps.h"
#include "usd/importer_usd_util.h"
#include "usd/light_records.h"
#include "usd/usd_api.h"

#include "core/system/tq_logging.h"

#include <cmath>

namespace tq::quelt_sdk {

namespace {

constexpr float sphereRadiusFallback = 0.5f;
constexpr float diskRadiusFallback = 1.0f;
constexpr float rectSizeFallback = 1.0f;
// The sun's angular diameter, in degrees.
constexpr float distantAngleFallback = 0.53f;
// A cone this wide or this narrow has no spot to shape: the light is a point.
constexpr float fullConeAngle = 180.0f;
constexpr float degenerateConeAngle = 0.00001f;
// Degrees of penumbra per unit of cone softness, inward (negative).
constexpr double penumbraPerSoftness = -15.0;
// Distant light intensities are brought below this by tenths: stages carry
// them in lux-like magnitudes our directional light would blow out.
constexpr float distantIntensityLimit = 100.0f;
constexpr double distantIntensityStep = 0.1;

bool sphereIsPoint(ShapingApi const& shaping, bool treatAsPoint)
{
    if (!shaping.valid)
        return treatAsPoint;
    float const angle = shaping.coneAngle;
    return angle == fullConeAngle || std::fabs(angle) < degenerateConeAngle || std::isnan(angle);
}

// What sets a disk light apart from a rectangle light.
struct AreaShape {
    char const* shape;
    double sizeX;
    double sizeY;
};

} // namespace

Node ImporterUsd::readSphereLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                                  String displayName, String usdPath)
{
    logPrimRead("sphere light", displayName, name, usdPath);
    usd::UsdLuxSphereLight const light(prim);
    LightApi const record(prim, timeCode);
    ShapingApi const shaping(prim, timeCode);
    double const factor = lightIntensityFactor(*this);
    bool const treatAsPoint = readAttrOr(light.GetTreatAsPointAttr(), timeCode, false);

    if (sphereIsPoint(shaping, treatAsPoint)) {
        ReadQsaInfo text = readQueltQsaNodes(prim, StringVector{String("pointLight"), String("renderFlags")});
        if (!text.pointLightNode) {
            text.pointLightNode = findOrCreateNode(found, String("pointLight"), name, displayName);
            setLightApiInputs(*this, text.pointLightNode, record, factor);
            if (text.pointLightNode)
                applyColorTemperature(*this, record, text.pointLightNode[String("color")], name, displayName);
        }
        setLightRenderFlags(parent, text.renderFlagsNode, getHiddenLightFlags());
        return text.pointLightNode;
    }

    if (shaping.valid) {
        ReadQsaInfo text = readQueltQsaNodes(prim, StringVector{String("spotLight"), String("renderFlags")});
        if (!text.spotLightNode) {
            Node spot = findOrCreateNode(found, String("spotLight"), name, displayName);
            text.spotLightNode = spot;
            setLightApiInputs(*this, spot, record, factor);
            if (spot) {
                double const cone = static_cast<double>(shaping.coneAngle);
                spot[String("radius")] = 0.0;
                // The cone angle is the half angle; our aperture is the full one.
                spot[String("aperture")] = cone + cone;
                spot[String("penumbra")] = static_cast<double>(shaping.coneSoftness) * penumbraPerSoftness;
                applyColorTemperature(*this, record, spot[String("color")], name, displayName);
            }
        }
        turnLightTransform(parent);
        setLightRenderFlags(parent, text.renderFlagsNode, getHiddenLightFlags());
        return text.spotLightNode;
    }

    Node sphere = findOrCreateNode(found, String("sphere"), name, displayName);
    if (sphere)
        sphere[String("radius")] = static_cast<double>(readAttrOr(light.GetRadiusAttr(), timeCode, sphereRadiusFallback));
    ReadQsaInfo text = readQueltQsaNodes(prim, StringVector{String("emitter"), String("renderFlags")});
    if (!text.emitterNode && !emitterInForce(info)) {
        text.emitterNode = makeLightEmitter(*this, light, name, displayName, factor);
        if (text.emitterNode)
            applyColorTemperature(*this, record, text.emitterNode[String("color")], name, displayName);
    }
    if (text.emitterNode && parent)
        parent[String("material")] = text.emitterNode;
    setLightRenderFlags(parent, text.renderFlagsNode, getHiddenSphereLightFlags());
    return sphere;
}

namespace {

// The reader both area lights share; shapeOf reads the sizes from the prim
// only in the prim branch, after the scene text had its say.
template <class ShapeOf>
Node readAreaLight(ImporterUsd& importer, bool* found, ImporterUsd::TraversalInfo const& info, Node parent,
                   usd::UsdPrim prim, String name, String displayName, String usdPath, char const* logKind,
                   ShapeOf shapeOf)
{
    logPrimRead(logKind, displayName, name, usdPath);
    ImporterUsd::ReadQsaInfo text = importer.readQueltQsaNodes(
        prim, StringVector{String("areaLight"), String("emitter"), String("texture"), String("emitterProjector"),
                           String("renderFlags")});

    if (text.areaLightNode) {
        // The text describes the whole light; only a complete description
        // (with its projected emitter) also brings the material.
        bool const complete = text.emitterNode && text.textureNode && text.emitterProjectorNode && text.renderFlagsNode;
        if (text.renderFlagsNode) {
            turnLightTransform(parent);
            setLightRenderFlags(parent, text.renderFlagsNode, Node());
            if (complete && parent)
                parent[String("material")] = text.emitterNode;
        }
        return text.areaLightNode;
    }

    usd::UsdLuxBoundableLightBase const light(prim);
    LightApi const record(prim, importer.timeCode);
    double const factor = lightIntensityFactor(importer);
    Node area = importer.findOrCreateNode(found, String("areaLight"), name, displayName);
    text.areaLightNode = area;
    setLightApiInputs(importer, area, record, factor);
    if (area) {
        AreaShape const shape = shapeOf();
        area[String("shape")] = shape.shape;
        area[String("sizeX")] = shape.sizeX;
        area[String("sizeY")] = shape.sizeY;
        applyColorTemperature(importer, record, area[String("color")], name, displayName);
    }

    if (!text.emitterNode && !emitterInForce(info)) {
        Node const emitter = makeLightEmitter(importer, light, name, displayName, factor);
        text.emitterNode = emitter;
        if (emitter) {
            // The emitter follows whatever drives the light's colour, so a
            // colour temperature tints both alike.
            Output const driver = area ? area[String("color")].output() : Output();
            Input color = emitter[String("color")];
            if (driver)
                color.connect(driver);
            else
                color.disconnect();
        }
    }
    if (text.emitterNode && parent)
        parent[String("material")] = text.emitterNode;

    turnLightTransform(parent);
    setLightRenderFlags(parent, text.renderFlagsNode, importer.getHiddenLightFlags());
    return area;
}

} // namespace

Node ImporterUsd::readDiskLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                                String displayName, String usdPath)
{
    return readAreaLight(*this, found, info, parent, prim, name, displayName, usdPath, "disk light", [&] {
        usd::UsdLuxDiskLight const disk(prim);
        auto diameter = [&] {
            double const radius = static_cast<double>(readAttrOr(disk.GetRadiusAttr(), timeCode, diskRadiusFallback));
            return radius + radius;
        };
        double const sizeX = diameter();
        return AreaShape{"disk", sizeX, diameter()};
    });
}

Node ImporterUsd::readRectLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                                String displayName, String usdPath)
{
    return readAreaLight(*this, found, info, parent, prim, name, displayName, usdPath, "rect light", [&] {
        usd::UsdLuxRectLight const rect(prim);
        double const width = static_cast<double>(readAttrOr(rect.GetWidthAttr(), timeCode, rectSizeFallback));
        double const height = static_cast<double>(readAttrOr(rect.GetHeightAttr(), timeCode, rectSizeFallback));
        return AreaShape{"rectangle", width, height};
    });
}

Node ImporterUsd::readDistantLight(bool* found, TraversalInfo, Node parent, usd::UsdPrim prim, String name,
                                   String displayName, String usdPath)
{
    logPrimRead("distant light", displayName, name, usdPath);
    LightApi const record(prim, timeCode);
    ReadQsaInfo text = readQueltQsaNodes(prim, StringVector{String("directionalLight"), String("renderFlags")});
    if (!text.directionalLightNode) {
        Node light = findOrCreateNode(found, String("directionalLight"), name, displayName);
        text.directionalLightNode = light;
        usd::UsdLuxDistantLight const distant(prim);
        float const angle = readAttrOr(distant.GetAngleAttr(), timeCode, distantAngleFallback);
        float const intensity = reduceIntensity(record.exposedIntensity(), distantIntensityLimit, distantIntensityStep);
        if (light) {
            light[String("color")] = record.color;
            light[String("intensity")] = static_cast<double>(intensity);
            light[String("multiplier")].connect(getDirectionalLightsMultiplierOutput());
            light[String("size")] = static_cast<double>(angle);
            applyColorTemperature(*this, record, light[String("color")], name, displayName);
        }
    }
    turnLightTransform(parent);
    setLightRenderFlags(parent, text.renderFlagsNode, getHiddenLightFlags());
    return text.directionalLightNode;
}

} // namespace tq::quelt_sdk
