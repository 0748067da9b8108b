#include "nodes/values/invert_node.h"

#include "core/io/image_io.h"
#include "core/system/tq_logging.h"
#include "nodes/core/records.h"
#include "nodes/values/answer.h"

namespace tq::nodes {

namespace {

using math::Vec2d;
using math::Vec3d;
using math::Vec4d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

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
    imageio::ProcessorHandle toLinear;
    imageio::ProcessorHandle fromLinear;
};

char const* const kLinear = "linear";

// One pixel of three float channels, converted in place: a value that
// passes through a processor passes through single precision.
Vec3d convert(imageio::Processor const& processor, Vec3d const& rgb)
{
    float pixel[3] = {static_cast<float>(rgb.x()), static_cast<float>(rgb.y()), static_cast<float>(rgb.z())};
    processor.apply(pixel);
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
    String const space = readInput(record.colorSpace, nullptr);
    String const linear(kLinear);
    if (space.isEmpty() || space.compareNoCase(linear) == 0) {
        record.toLinear.reset();
        record.fromLinear.reset();
        return;
    }
    // The default configuration, as the environment names it; without the
    // image library there is no way there and back either.
    imageio::ImageIo* const io = imageio::imageIo();
    record.toLinear = io ? io->processor(imageio::Config::Default, space.buf(), kLinear) : nullptr;
    record.fromLinear = io ? io->processor(imageio::Config::Default, kLinear, space.buf()) : nullptr;
    // Without a way there and back the values invert as they are, in linear.
    if (!record.toLinear || !record.fromLinear)
        logWarning("Cannot convert between '%s' and '%s' for '%s'; it inverts in %s.", space.buf(), kLinear,
                   node->id().buf(), kLinear);
}

bool initInvert(INode* node, void** data)
{
    InvertNode* const record = initRecord<InvertNode>(node, data);
    if (!record)
        return false;
    record->scalarConnected = false;
    record->vectorConnected = false;
    return bindInputs(node, record->scalar, record->vector, record->colorSpace) &&
           bindOutputs(node, record->outScalar, record->outVec2, record->outVec3, record->outVec4);
}

bool prepInvert(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<InvertNode*>(data);
    if (!prepInputs(record->scalar, record->vector, record->colorSpace))
        return false;
    record->scalarConnected = record->scalar.input->connected();
    record->vectorConnected = record->vector.input->connected();
    makeProcessors(node, *record);
    return true;
}

// The source is read before the requested output is known to be served. A
// scalar output falls back on the mean of a connected vector, a vector
// output on a connected scalar in every component.
bool evalInvert(EvalCtx* ctx, void* out)
{
    InvertNode const* const record = evalRecord<InvertNode>(ctx);
    if (!record)
        return false;
    if (asks(ctx, record->outScalar)) {
        double s = record->scalar.value;
        if (record->scalarConnected) {
            s = readInput(record->scalar, ctx);
        } else if (record->vectorConnected) {
            Vec4d const v = readInput(record->vector, ctx);
            s = (v.x() + v.y() + v.z() + v.w()) * 0.25;
        }
        return answer(out, invertIn(*record, Vec3d{s, s, s}).x());
    }
    Vec4d source = record->vector.value;
    if (record->vectorConnected) {
        source = readInput(record->vector, ctx);
    } else if (record->scalarConnected) {
        double const s = readInput(record->scalar, ctx);
        source = Vec4d{s, s, s, s};
    }
    Vec3d const rgb = invertIn(*record, Vec3d{source.x(), source.y(), source.z()});
    if (asks(ctx, record->outVec2))
        return answer(out, Vec2d{rgb.x(), rgb.y()});
    if (asks(ctx, record->outVec3))
        return answer(out, rgb);
    if (asks(ctx, record->outVec4))
        return answer(out, Vec4d{rgb.x(), rgb.y(), rgb.z(), source.w()});
    return false;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool invertInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initInvert(node, data);
}

extern "C" TQ_API bool invertPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepInvert(node, data);
}

extern "C" TQ_API bool invertEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalInvert(ctx, out);
}

extern "C" TQ_API bool invertFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::InvertNode>(data);
}
