// Stand-in for the evaluation context's engine side: the path and instance
// factories, the input setter, the copy with new UV sets and position, and the readers
// (plain float, clamped float, 3-vector, RGB) that the scatter pass and the
// materials use.
//
// Not done yet: the other factories (output, input alone, with a
// position or a tangent frame and box), the other readers and copies, and
// the setters for camera, hit and tangent frame are not here.

#include "engine/base/evaluate_context.h"

#include "engine/base/instance.h"

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt {

namespace {

// The input, the output connected to it and that output's node data.
void setInputPart(EvaluateContext& ctx, quelt_sdk::Input const& input)
{
    ctx.input = input.get();
    if (!ctx.input)
        return;
    quelt_sdk::Output const output = input.output();
    ctx.output = output.get();
    if (!ctx.output)
        return;
    quelt_sdk::Node const node = output.node();
    ctx.nodeData = node.isNull() ? nullptr : node.data();
}

} // namespace

EvaluateContext EvaluateContext::make(quelt_sdk::Path const& path, quelt_sdk::Input const& input,
                                      float2 const* uvs, bool flag)
{
    EvaluateContext ctx;
    setInputPart(ctx, input);
    ctx.hash = path.hash();
    // The scene owns the node, so the pointer outlives the handle.
    ctx.parent = path.parent(0).get();
    ctx.objectToWorld = path.transform(0.0, ~0ull);
    ctx.flags = flag ? 2u : 0u;
    ctx.uvs = uvs;
    ctx.uvCount = uvs ? 16 : 0;
    return ctx;
}

EvaluateContext EvaluateContext::make(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs,
                                      bool flag)
{
    return make(instance.path, input, uvs, flag);
}

void EvaluateContext::setInputAndOutput(quelt_sdk::Input const& in)
{
    input = nullptr;
    output = nullptr;
    nodeData = nullptr;
    setInputPart(*this, in);
}

EvaluateContext EvaluateContext::dup(float2 const* newUvs, float3 newPosition) const
{
    EvaluateContext copy = *this;
    copy.uvs = newUvs;
    copy.position = math::Pos3f{newPosition.x, newPosition.y, newPosition.z};
    return copy;
}

float EvaluateContext::asFloat() const
{
    if (!input)
        return 0.f;
    double value = 0.0;
    auto* self = const_cast<EvaluateContext*>(this);
    if (!input->getReal(value, true, self))
        return 0.f;
    return static_cast<float>(value);
}

Rgb EvaluateContext::asRgb() const
{
    if (!input)
        return Rgb{0.f, 0.f, 0.f};
    math::Rgbad value{};
    auto* self = const_cast<EvaluateContext*>(this);
    if (!input->getRgba(value, true, self))
        return Rgb{0.f, 0.f, 0.f};
    return Rgb{static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
}

float EvaluateContext::asFloat01() const
{
    if (!input)
        return 0.f;
    double value = 0.0;
    auto* self = const_cast<EvaluateContext*>(this);
    if (!input->getReal(value, true, self))
        return 0.f;
    float const v = static_cast<float>(value);
    // Written so that NaN fails the comparison and lands on 0.
    float const nonNegative = v > 0.f ? v : 0.f;
    return nonNegative < 1.f ? nonNegative : 1.f;
}

float3 EvaluateContext::asFloat3() const
{
    if (!input)
        return float3{0.f, 0.f, 0.f};
    math::Vec3d value{};
    auto* self = const_cast<EvaluateContext*>(this);
    if (!input->getVec3(value, true, self))
        return float3{0.f, 0.f, 0.f};
    return float3{static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
}

} // namespace tq::quelt
