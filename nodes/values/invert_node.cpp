#include "nodes/values/invert_node.h"

#include "core/system/tq_logging.h"
#include "nodes/core/records.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/colour/color_processor.h"

#include <OpenImageIO/color.h>

using tq::String;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::math::Vec4d;
using tq::nodes::InputInfo;
using tq::nodes::OutputInfo;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;
namespace nodes = tq::nodes;

namespace {

struct InvertNode {
    InputInfo<double> scalar{String("scalar")};
    InputInfo<Vec4d> vector{String("vector")};
    InputInfo<String> colorSpace{String("colorSpace")};
    OutputInfo outScalar{String("outScalar")};
    OutputInfo outVec2{String("outVec2")};
    OutputInfo outVec3{String("outVec3")};
    OutputInfo outVec4{String("outVec4")};
    bool scalarConnected = false; // at the last Prep
    bool vectorConnected = false;
    // From the chosen colour space to linear and back; both empty when the
    // space is linear itself.
    OIIO::ColorProcessorHandle toLinear;
    OIIO::ColorProcessorHandle fromLinear;
};

String const& linearName()
{
    static String const s_linear("linear");
    return s_linear;
}

// One pixel of three float channels, converted in place: a value that
// passes through a processor passes through single precision.
Vec3d convert(OIIO::ColorProcessor const& processor, Vec3d const& rgb)
{
    float pixel[3] = {static_cast<float>(rgb.c[0]), static_cast<float>(rgb.c[1]), static_cast<float>(rgb.c[2])};
    processor.apply(pixel, 1, 1, 3, sizeof(float), sizeof(pixel), sizeof(pixel));
    return Vec3d{pixel[0], pixel[1], pixel[2]};
}

// Into the colour space, one minus each channel there, and back to linear.
Vec3d invertIn(InvertNode const& record, Vec3d rgb)
{
    if (record.fromLinear)
        rgb = convert(*record.fromLinear, rgb);
    for (double& channel : rgb.c)
        channel = 1.0 - channel;
    if (record.toLinear)
        rgb = convert(*record.toLinear, rgb);
    return rgb;
}

// A connected colour space is evaluated here once, without a context; at
// Eval time only the processors made from it count.
void makeProcessors(INode* node, InvertNode& record)
{
    String const space = nodes::readInput(record.colorSpace, nullptr);
    if (space.isEmpty() || space.compareNoCase(linearName()) == 0) {
        record.toLinear.reset();
        record.fromLinear.reset();
        return;
    }
    OIIO::ColorConfig config{""};
    record.toLinear = oiioUtil::createColorProcessor(config, space, linearName(), String(), String());
    record.fromLinear = oiioUtil::createColorProcessor(config, linearName(), space, String(), String());
    // Without a way there and back the values invert as they are, in linear.
    if (!record.toLinear || !record.fromLinear)
        tq::logWarning("Cannot convert between '%s' and '%s' for '%s'; it inverts in %s.", space.buf(),
                       linearName().buf(), node->id().buf(), linearName().buf());
}

} // namespace

extern "C" TQ_API bool invertInit(INode* node, void** data)
{
    InvertNode* const record = nodes::initRecord<InvertNode>(node, data);
    if (!record)
        return false;
    record->scalarConnected = false;
    record->vectorConnected = false;
    return nodes::bindInputs(node, record->scalar, record->vector, record->colorSpace) &&
           nodes::bindOutputs(node, record->outScalar, record->outVec2, record->outVec3, record->outVec4);
}

extern "C" TQ_API bool invertPrep(INode* node, void* data)
{
    if (!nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<InvertNode*>(data);
    if (!nodes::prepInputs(record->scalar, record->vector, record->colorSpace))
        return false;
    record->scalarConnected = record->scalar.input->connected();
    record->vectorConnected = record->vector.input->connected();
    makeProcessors(node, *record);
    return true;
}

// The source is read before the requested output is known to be served. A
// scalar output falls back on the mean of a connected vector, a vector
// output on a connected scalar in every component.
extern "C" TQ_API bool invertEval(EvalCtx* ctx, void* out)
{
    InvertNode const* const record = nodes::evalRecord<InvertNode>(ctx);
    if (!record)
        return false;
    if (nodes::asks(ctx, record->outScalar)) {
        double s = record->scalar.value;
        if (record->scalarConnected) {
            s = nodes::readInput(record->scalar, ctx);
        } else if (record->vectorConnected) {
            Vec4d const v = nodes::readInput(record->vector, ctx);
            s = (v.c[0] + v.c[1] + v.c[2] + v.c[3]) * 0.25;
        }
        return nodes::answer(out, invertIn(*record, Vec3d{s, s, s}).c[0]);
    }
    Vec4d source = record->vector.value;
    if (record->vectorConnected) {
        source = nodes::readInput(record->vector, ctx);
    } else if (record->scalarConnected) {
        double const s = nodes::readInput(record->scalar, ctx);
        source = Vec4d{s, s, s, s};
    }
    Vec3d const rgb = invertIn(*record, Vec3d{source.c[0], source.c[1], source.c[2]});
    if (nodes::asks(ctx, record->outVec2))
        return nodes::answer(out, Vec2d{rgb.c[0], rgb.c[1]});
    if (nodes::asks(ctx, record->outVec3))
        return nodes::answer(out, rgb);
    if (nodes::asks(ctx, record->outVec4))
        return nodes::answer(out, Vec4d{rgb.c[0], rgb.c[1], rgb.c[2], source.c[3]});
    return false;
}

extern "C" TQ_API bool invertFree(INode*, void** data)
{
    return nodes::freeRecord<InvertNode>(data);
}
