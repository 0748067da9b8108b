// The evaluation context's factories, copies, input setter and readers.
//
// Contexts are made on the stack for every evaluation, so everything here
// goes through the raw interfaces behind the handles: a handle would take and
// drop a reference count for each output, node and path it touches.

#include "engine/base/evaluate_context.h"

#include "engine/base/engine_types.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/path.h"

namespace tq::quelt {

namespace {

// Bit value 2 of the flags: the value is read as data (material and emitter
// hits, scattering, grass); bit value 4: it is read for displacement.
constexpr std::uint32_t kNonColorData = 2u;
constexpr std::uint32_t kDisplacement = 4u;
constexpr std::uint8_t kUvSetCount = 16;
// An instance's transform at no particular time and for no instancer
// element: all bits set names none.
constexpr double kTimeZero = 0.0;
constexpr unsigned long long kNoElement = ~0ull;
// What the hash of a context without an instance is the hash of.
constexpr char kNoInstanceText[] = "hash";

// The node data of the node owning `output`; null when either is missing.
void* nodeDataOf(quelt_sdk::interfaces::IOutput const* output)
{
    if (!output)
        return nullptr;
    quelt_sdk::interfaces::INode const* const node = output->node();
    return node ? node->data() : nullptr;
}

// The input, the output connected to it and that output's node data; all
// three stay null without an input.
void setInputPart(EvaluateContext& ctx, quelt_sdk::interfaces::IInput* input)
{
    ctx.input = input;
    if (!input)
        return;
    ctx.output = input->output();
    ctx.nodeData = nodeDataOf(ctx.output);
}

// A caller without UV sets passes null; the count then stays 0, so that it
// always tells how many sets `uvs` points to.
void setUvSets(EvaluateContext& ctx, float2 const* uvs)
{
    ctx.uvs = uvs;
    ctx.uvCount = uvs ? kUvSetCount : 0;
}

// What every path form sets: the input part, the path's hash, the node above
// its leaf (owned by the scene, so it outlives the context) and its
// transform as the path gives it.
EvaluateContext pathContext(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs)
{
    EvaluateContext ctx{};
    setInputPart(ctx, input.get());
    if (quelt_sdk::interfaces::IPath const* const p = path.get()) {
        ctx.hash = p->hash();
        ctx.parent = p->parent(0);
        ctx.objectToWorld = p->transform(kTimeZero, kNoElement);
    }
    setUvSets(ctx, uvs);
    return ctx;
}

math::Pos3f toPos(float3 p)
{
    return math::Pos3f{p.x, p.y, p.z};
}

} // namespace

// ---- Factories ------------------------------------------------------------------------------

EvaluateContext EvaluateContext::make(quelt_sdk::Output const& output)
{
    EvaluateContext ctx{};
    ctx.output = output.get();
    ctx.nodeData = nodeDataOf(ctx.output);
    return ctx;
}

EvaluateContext EvaluateContext::make(Instance const& instance, quelt_sdk::Input const& input, float2 const* uvs,
                                      bool flag)
{
    EvaluateContext ctx{};
    setInputPart(ctx, input.get());
    // The engine scene keeps the instance under this key.
    ctx.hash = instance.hash;
    if (quelt_sdk::interfaces::IPath const* const p = instance.path.get())
        ctx.parent = p->parent(0);
    // The instance keeps points as columns; the context as rows.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            ctx.objectToWorld.m[r * 4 + c] = instance.matrix.m[c][r];
    ctx.flags = flag ? kNonColorData : 0u;
    setUvSets(ctx, uvs);
    return ctx;
}

EvaluateContext EvaluateContext::make(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs,
                                      bool flag)
{
    EvaluateContext ctx = pathContext(path, input, uvs);
    ctx.flags = flag ? kNonColorData : 0u;
    return ctx;
}

EvaluateContext EvaluateContext::make(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs,
                                      float3 position, bool flag)
{
    EvaluateContext ctx = make(path, input, uvs, flag);
    ctx.position = toPos(position);
    return ctx;
}

EvaluateContext EvaluateContext::make(quelt_sdk::Path const& path, quelt_sdk::Input const& input, float2 const* uvs,
                                      TangentFrame const& frame, Bbox const& box)
{
    EvaluateContext ctx = pathContext(path, input, uvs);
    ctx.flags = kDisplacement;
    ctx.setTangentFrame(frame);
    ctx.bbox.min = toPos(box.min);
    ctx.bbox.max = toPos(box.max);
    return ctx;
}

EvaluateContext EvaluateContext::make(quelt_sdk::Input const& input, float2 const* uvs)
{
    // Every context without an instance shares one hash, so what a node
    // derives from it (per-instance random colours) is the same for all.
    // The text's hash as a String of it carries it, without making one.
    static std::uint64_t const noInstanceHash = tq::hash(kNoInstanceText, sizeof kNoInstanceText - 1);
    EvaluateContext ctx{};
    setInputPart(ctx, input.get());
    ctx.hash = noInstanceHash;
    setUvSets(ctx, uvs);
    return ctx;
}

// ---- Copies ---------------------------------------------------------------------------------

EvaluateContext EvaluateContext::dup(float2 const* newUvs, float3 newPosition) const
{
    EvaluateContext copy = *this;
    copy.uvs = newUvs;
    copy.position = toPos(newPosition);
    return copy;
}

EvaluateContext EvaluateContext::dup(float2 const* newUvs, float3 newPosition, TangentFrame const& frame) const
{
    EvaluateContext copy = dup(newUvs, newPosition);
    copy.setTangentFrame(frame);
    return copy;
}

// ---- Input ----------------------------------------------------------------------------------

void EvaluateContext::setInputAndOutput(quelt_sdk::Input const& in)
{
    output = nullptr;
    nodeData = nullptr;
    if (!in.isNull())
        setInputPart(*this, in.get());
}

// ---- Readers --------------------------------------------------------------------------------
//
// Each evaluates the input with this very context, so a connected output is
// computed at this point; the context changes only while an upstream Eval
// runs and is back as it was when the read returns.

double EvaluateContext::asReal() const
{
    double value = 0.0;
    if (!input || !input->getReal(value, true, const_cast<EvaluateContext*>(this)))
        return 0.0;
    return value;
}

float EvaluateContext::asFloat() const
{
    return static_cast<float>(asReal());
}

float EvaluateContext::asFloat01() const
{
    float const v = asFloat();
    // Written so that NaN fails the comparison and lands on 0.
    float const nonNegative = v > 0.f ? v : 0.f;
    return nonNegative < 1.f ? nonNegative : 1.f;
}

float3 EvaluateContext::asFloat3() const
{
    math::Vec3d value{};
    if (!input || !input->getVec3(value, true, const_cast<EvaluateContext*>(this)))
        return float3{0.f, 0.f, 0.f};
    return float3{static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
}

Rgb EvaluateContext::asRgb() const
{
    math::Rgbad value{};
    if (!input || !input->getRgba(value, true, const_cast<EvaluateContext*>(this)))
        return Rgb{0.f, 0.f, 0.f};
    return Rgb{static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
}

} // namespace tq::quelt
