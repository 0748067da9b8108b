// Choosing the tone-mapping operator from the sensor's "tonemapping" link.
// Runs before each image is generated; the film may still be reading the
// active operator of the previous image, so the active pointer is written
// once, after the chosen operator has its parameters, and never passes
// through null.

#include "engine/camera/sensor.h"

#include "engine/camera/tone_mappers.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt {

using quelt_sdk::Node;

namespace {

float realOf(Node const& node, char const* name)
{
    return static_cast<float>(node.findInput(String(name)).asReal(true));
}

float childOf(Node const& node, char const* object, char const* name)
{
    return static_cast<float>(node.findInput(String(object))[String(name)].asReal(true));
}

// A percentage as a fraction in [0, 1] (at most 1 first, then at least 0).
float burnOf(Node const& node)
{
    float b = realOf(node, "burn") * 0.01f;
    b = b > 1.0f ? 1.0f : b;
    return b < 0.0f ? 0.0f : b;
}

} // namespace

void Sensor::createTonemapping(Node sensorNode)
{
    ToneMappers& ops = *m_toneMappers;
    Node const link = sensorNode.findInput(String("tonemapping")).asNode(false);
    if (link.isNull()) {
        ops.reinhard.exposure = 1.0f;
        ops.reinhard.burn = 1.0f;
        activeTonemapping = &ops.reinhard;
        m_tonemappingNode = Node();
        return;
    }
    if (activeTonemapping != nullptr && link == m_tonemappingNode && !link.dirty(true))
        return;
    m_tonemappingNode = link;

    Tonemapping const* chosen = nullptr;
    if (link.isTypeOf(String("linear"))) {
        ops.reinhard.exposure = realOf(link, "exposureBias");
        ops.reinhard.burn = 1.0f;
        chosen = &ops.reinhard;
    } else if (link.isTypeOf(String("falseColor"))) {
        ops.falseColor.initialize(realOf(link, "exposureBias"), realOf(link, "gamma"));
        chosen = &ops.falseColor;
    } else if (link.isTypeOf(String("reinhard"))) {
        ops.reinhard.exposure = realOf(link, "exposureBias");
        ops.reinhard.burn = burnOf(link);
        chosen = &ops.reinhard;
    } else if (link.isTypeOf(String("aces"))) {
        ops.aces.exposure = realOf(link, "exposureBias");
        chosen = &ops.aces;
    } else if (link.isTypeOf(String("filmicHable"))) {
        if (link.findInput(String("type")).asString(false) == "uncharted2") {
            ops.filmic.setUncharted2();
        } else {
            ops.filmic.setParameters(childOf(link, "shoulder", "strength"), childOf(link, "linear", "strength"),
                                     childOf(link, "linear", "angle"), childOf(link, "toe", "strength"),
                                     childOf(link, "toe", "numerator"), childOf(link, "toe", "denominator"),
                                     realOf(link, "exposureBias"), realOf(link, "whitePoint"));
        }
        chosen = &ops.filmic;
    } else if (link.isTypeOf(String("visionTone"))) {
        ops.visionTone.initialize(realOf(link, "exposureBias") * 5.0f, realOf(link, "contrast"),
                                  realOf(link, "vibrance"));
        chosen = &ops.visionTone;
    } else if (link.isTypeOf(String("cameraResponse"))) {
        // An unknown model is logged and keeps the previous curve; the
        // operator is used either way.
        ops.response.initialize(link.findInput(String("model")).asString(true), realOf(link, "exposureBias"),
                                burnOf(link));
        chosen = &ops.response;
    } else {
        ops.reinhard.exposure = 1.0f;
        ops.reinhard.burn = 1.0f;
        chosen = &ops.reinhard;
    }
    activeTonemapping = chosen;
}

} // namespace tq::quelt
