/*
 * Two converters between reals and vectors: one builds vectors of two to four components from
 * scalars, the other takes a vector apart into components, minimum, maximum and average. Each
 * keeps a record that Init binds, Prep updates and Eval reads through a const pointer. Prep looks
 * at which inputs are connected and stores the choice in the record, so Eval follows that choice
 * without asking again. A connection change therefore shows in the results only after another
 * Prep. Eval computes one value, matches the requested output against the record's outputs and
 * writes through answer, which fails when there is no storage.
 */
#include "nodes/values/conversion_nodes.h"

#include "core/math/tq_math_vec.h"
#include "nodes/core/records.h"
#include "nodes/values/answer.h"

#include <cstdint>

namespace tq::nodes {

namespace {

using math::Vec2d;
using math::Vec3d;
using math::Vec4d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// ---- scalarToVector ------------------------------------------------------------------------------

struct ScalarToVectorNode {
    InputInfo<double> all{String("all")};
    InputInfo<double> x{String("x")};
    InputInfo<double> y{String("y")};
    InputInfo<double> z{String("z")};
    InputInfo<double> w{String("w")};
    OutputInfo outVec2{String("outVec2")};
    OutputInfo outVec3{String("outVec3")};
    OutputInfo outVec4{String("outVec4")};
    bool allConnected = false; // at the last Prep
};

bool initScalarToVector(INode* node, void** data)
{
    ScalarToVectorNode* const record = initRecord<ScalarToVectorNode>(node, data);
    if (!record || !bindInputs(node, record->all, record->x, record->y, record->z, record->w) ||
        !bindOutputs(node, record->outVec2, record->outVec3, record->outVec4))
        return false;
    // Until a Prep succeeds, Eval reads the four components. Another Init drops the earlier Prep's
    // finding, unlike the source field of VectorToScalarNode.
    record->allConnected = false;
    return true;
}

bool prepScalarToVector(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<ScalarToVectorNode*>(data);
    if (!prepInputs(record->all, record->x, record->y, record->z, record->w))
        return false;
    // The connection is asked for only once prepInputs has succeeded; on failure the flag keeps
    // its former value.
    record->allConnected = record->all.input->connected();
    return true;
}

// A connected "all" supersedes the four components; an unconnected one
// plays no part, whatever it holds. The components are read whichever
// output is asked for.
bool evalScalarToVector(EvalCtx* ctx, void* out)
{
    ScalarToVectorNode const* const record = evalRecord<ScalarToVectorNode>(ctx);
    if (!record)
        return false;
    // Both branches below assign all four components, so nothing rests on what this declaration
    // leaves in them.
    Vec4d v;
    if (record->allConnected) {
        // One read serves all four components: with "all" connected and giving 2, outVec3 answers
        // (2, 2, 2) and x to w are not evaluated.
        double const a = readInput(record->all, ctx);
        v = Vec4d{a, a, a, a};
    } else {
        v.x() = readInput(record->x, ctx);
        v.y() = readInput(record->y, ctx);
        v.z() = readInput(record->z, ctx);
        v.w() = readInput(record->w, ctx);
    }
    // The narrower vector has to be built here because answer takes the type it writes from its
    // argument: passing v itself would write four doubles where the caller has room for two. With
    // components 1, 2, 3, 4 this output gives (1, 2).
    if (asks(ctx, record->outVec2))
        return answer(out, Vec2d{v.x(), v.y()});
    if (asks(ctx, record->outVec3))
        return answer(out, Vec3d{v.x(), v.y(), v.z()});
    if (asks(ctx, record->outVec4))
        return answer(out, v);
    return false;
}

// ---- vectorToScalar ------------------------------------------------------------------------------

// Which input the vector comes from: the widest connected one.
enum Source : std::uint32_t { kFromVec2, kFromVec3, kFromVec4 };

// The double nearest to one third: the average of three components is
// multiplied by it rather than divided by 3.
constexpr double kOneThird = 0.3333333333333333;

struct VectorToScalarNode {
    InputInfo<Vec2d> vec2{String("vec2")};
    InputInfo<Vec3d> vec3{String("vec3")};
    InputInfo<Vec4d> vec4{String("vec4")};
    OutputInfo outX{String("outX")};
    OutputInfo outY{String("outY")};
    OutputInfo outZ{String("outZ")};
    OutputInfo outW{String("outW")};
    OutputInfo outMin{String("outMin")};
    OutputInfo outMax{String("outMax")};
    OutputInfo outAverage{String("outAverage")};
    std::uint32_t source = kFromVec4; // Init again keeps it
};

// The source vector, its missing components 0, and how many it has.
struct SourceVector {
    Vec4d v{};
    // Bounds the loops of smallest and largest and picks the divisor in average, so it must agree
    // with the number of components filled in v.
    int size = 4;
};

bool initVectorToScalar(INode* node, void** data)
{
    VectorToScalarNode* const record = initRecord<VectorToScalarNode>(node, data);
    return record && bindInputs(node, record->vec2, record->vec3, record->vec4) &&
           bindOutputs(node, record->outX, record->outY, record->outZ, record->outW, record->outMin, record->outMax,
                       record->outAverage);
}

bool prepVectorToScalar(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<VectorToScalarNode*>(data);
    if (!prepInputs(record->vec2, record->vec3, record->vec4))
        return false;
    // The tests run from narrow to wide and each overwrites the one before, so their order is what
    // makes the widest win: with vec2 and vec3 connected the result is kFromVec3. With nothing
    // connected the start value stands, and Eval reads vec4.
    std::uint32_t source = kFromVec4;
    if (record->vec2.input->connected())
        source = kFromVec2;
    if (record->vec3.input->connected())
        source = kFromVec3;
    if (record->vec4.input->connected())
        source = kFromVec4;
    record->source = source;
    return true;
}

// Evaluates only the input Prep chose and widens it to four components. The zeros are visible to
// callers: with vec2 as source, outZ and outW answer 0 rather than fail.
SourceVector readSource(VectorToScalarNode const& record, EvalCtx* ctx)
{
    if (record.source == kFromVec2) {
        Vec2d const v = readInput(record.vec2, ctx);
        return {Vec4d{v.x(), v.y(), 0.0, 0.0}, 2};
    }
    if (record.source == kFromVec3) {
        Vec3d const v = readInput(record.vec3, ctx);
        return {Vec4d{v.x(), v.y(), v.z(), 0.0}, 3};
    }
    return {readInput(record.vec4, ctx), 4};
}

// Over the source's own components only: the zeros standing for missing
// ones never take part. A component that compares false against the
// running value (a NaN) is passed over.
double smallest(SourceVector const& s)
{
    // Starting from a real component rather than a constant keeps foreign values out: (3, 5) from
    // vec2 gives 3, not the 0 of the padding.
    double m = s.v[0];
    for (int i = 1; i < s.size; ++i)
        if (s.v[i] < m)
            m = s.v[i];
    return m;
}

// Mirrors smallest: (-3, -1) from vec2 gives -1, where counting the padding would give 0. A NaN in
// the first component stays the result, as no later value compares greater than it.
double largest(SourceVector const& s)
{
    double m = s.v[0];
    for (int i = 1; i < s.size; ++i)
        if (s.v[i] > m)
            m = s.v[i];
    return m;
}

// Divides by the source's own size, so (1, 3) from vec2 gives 2, not 1. The sums run left to
// right; regrouping them could change the last digit of the result.
double average(SourceVector const& s)
{
    Vec4d const& v = s.v;
    if (s.size == 2)
        return (v.x() + v.y()) * 0.5;
    if (s.size == 3)
        return ((v.x() + v.y()) + v.z()) * kOneThird;
    return (((v.x() + v.y()) + v.z()) + v.w()) * 0.25;
}

// The source is read before the requested output is known to be served.
bool evalVectorToScalar(EvalCtx* ctx, void* out)
{
    VectorToScalarNode const* const record = evalRecord<VectorToScalarNode>(ctx);
    if (!record)
        return false;
    // Read once and shared by the seven outputs tested below, though a single call answers just
    // one of them.
    SourceVector const source = readSource(*record, ctx);
    if (asks(ctx, record->outX))
        return answer(out, source.v.x());
    if (asks(ctx, record->outY))
        return answer(out, source.v.y());
    if (asks(ctx, record->outZ))
        return answer(out, source.v.z());
    if (asks(ctx, record->outW))
        return answer(out, source.v.w());
    if (asks(ctx, record->outMin))
        return answer(out, smallest(source));
    if (asks(ctx, record->outMax))
        return answer(out, largest(source));
    if (asks(ctx, record->outAverage))
        return answer(out, average(source));
    // An output that matches none of the above fails with nothing written to out.
    return false;
}

} // namespace

} // namespace tq::nodes

// The functions above have internal linkage; these wrappers give them exported, unmangled C names.
extern "C" TQ_API bool scalarToVectorInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initScalarToVector(node, data);
}

extern "C" TQ_API bool scalarToVectorPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepScalarToVector(node, data);
}

extern "C" TQ_API bool scalarToVectorEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalScalarToVector(ctx, out);
}

// The record arrives as an untyped pointer, so the type named here must be the one Init created;
// the compiler cannot catch a mismatch.
extern "C" TQ_API bool scalarToVectorFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::ScalarToVectorNode>(data);
}

extern "C" TQ_API bool vectorToScalarInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initVectorToScalar(node, data);
}

extern "C" TQ_API bool vectorToScalarPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepVectorToScalar(node, data);
}

extern "C" TQ_API bool vectorToScalarEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalVectorToScalar(ctx, out);
}

extern "C" TQ_API bool vectorToScalarFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::VectorToScalarNode>(data);
}
