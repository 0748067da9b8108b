#include "nodes/values/operator_nodes.h"

#include "core/math/tq_math_vec.h"
#include "nodes/core/records.h"
#include "nodes/values/answer.h"

#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// The operation indices, in the order of their names below. The vector
// node offers the first eight, so for it kThreshold also means no operation.
enum Operation : std::uint32_t {
    kAdd,
    kSubtract,
    kMultiply,
    kDivide,
    kMin,
    kMax,
    kAverage,
    kPower,
    kThreshold,
    kThresholdValue,
    kScalarOperations
};

char const* const kOperationNames[kScalarOperations] = {"add", "subtract", "multiply", "divide",    "min",
                                                        "max", "average",  "power",    "threshold", "thresholdValue"};

// ---- What differs between the two types ----------------------------------------------------------

template <class T>
struct OperatorTraits;

template <>
struct OperatorTraits<double> {
    static constexpr char const* kOutput = "outValue";
    static constexpr std::uint32_t kOperations = kScalarOperations;

    // Surrounding white space and letter case do not count.
    static bool names(String const& text, std::uint32_t operation)
    {
        return text.trim().compareNoCase(String(kOperationNames[operation])) == 0;
    }

    // min and max are the written comparisons: a NaN B is what a failed
    // comparison returns. threshold is 0 when either operand is NaN.
    static double apply(std::uint32_t operation, double a, double b)
    {
        switch (operation) {
        case kAdd: return a + b;
        case kSubtract: return a - b;
        case kMultiply: return a * b;
        case kDivide: return a / b;
        case kMin: return a < b ? a : b;
        case kMax: return a > b ? a : b;
        case kAverage: return (a + b) * 0.5;
        case kPower: return std::pow(a, b);
        case kThreshold: return b < a ? 1.0 : 0.0;
        default: return b < a ? a : 0.0;
        }
    }
};

// A three-way order of whole vectors, x first: negative when A comes before
// B (a NaN pair counts as before), positive when after, 0 when equal.
int order(Vec3d const& a, Vec3d const& b)
{
    for (int i = 0; i < 3; ++i) {
        if (a[i] > b[i])
            return 1;
        if (!(a[i] == b[i]))
            return -1;
    }
    return 0;
}

template <class Op>
Vec3d eachComponent(Vec3d const& a, Vec3d const& b, Op op)
{
    return Vec3d{op(a.x(), b.x()), op(a.y(), b.y()), op(a.z(), b.z())};
}

template <>
struct OperatorTraits<Vec3d> {
    static constexpr char const* kOutput = "outVec3";
    static constexpr std::uint32_t kOperations = kThreshold;

    // The exact bytes: no trimming, and case matters.
    static bool names(String const& text, std::uint32_t operation) { return text == kOperationNames[operation]; }

    // min and max pick one operand whole by the order above, not a minimum
    // per component; equal vectors give B.
    static Vec3d apply(std::uint32_t operation, Vec3d const& a, Vec3d const& b)
    {
        switch (operation) {
        case kAdd: return eachComponent(a, b, [](double p, double q) { return p + q; });
        case kSubtract: return eachComponent(a, b, [](double p, double q) { return p - q; });
        case kMultiply: return eachComponent(a, b, [](double p, double q) { return p * q; });
        case kDivide: return eachComponent(a, b, [](double p, double q) { return p / q; });
        case kMin: return order(a, b) < 0 ? a : b;
        case kMax: return order(a, b) > 0 ? a : b;
        case kAverage: return eachComponent(a, b, [](double p, double q) { return (p + q) * 0.5; });
        default: return eachComponent(a, b, [](double p, double q) { return std::pow(p, q); });
        }
    }
};

// ---- The record and its procedures, shared -------------------------------------------------------

template <class T>
struct OperatorNode {
    using Traits = OperatorTraits<T>;
    static constexpr std::uint32_t kNoOperation = Traits::kOperations;

    InputInfo<T> valueA{String("valueA")};
    InputInfo<T> valueB{String("valueB")};
    InputInfo<String> operation{String("operation")};
    OutputInfo result{String(Traits::kOutput)};
    std::uint32_t operationIndex = kNoOperation;
};

// A connected operation is evaluated here once, without a context (the
// record keeps the stored text); a name that matches none leaves the
// earlier operation in force, and is no failure.
template <class T>
void resolveOperation(OperatorNode<T>& record)
{
    String const name = readInput(record.operation, nullptr);
    for (std::uint32_t index = 0; index < OperatorNode<T>::kNoOperation; ++index) {
        if (OperatorTraits<T>::names(name, index)) {
            record.operationIndex = index;
            return;
        }
    }
}

template <class T>
bool initOperator(INode* node, void** data)
{
    auto* const record = initRecord<OperatorNode<T>>(node, data);
    if (!record || !bindInputs(node, record->valueA, record->valueB, record->operation) ||
        !bindOutputs(node, record->result))
        return false;
    record->operationIndex = OperatorNode<T>::kNoOperation;
    return true;
}

template <class T>
bool prepOperator(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<OperatorNode<T>*>(data);
    if (!prepInputs(record->valueA, record->valueB, record->operation))
        return false;
    resolveOperation(*record);
    return true;
}

// The output is matched before the operands are read, so an Eval for
// another output evaluates nothing; without an operation the operands are
// still read.
template <class T>
bool evalOperator(EvalCtx* ctx, void* out)
{
    auto const* const record = evalRecord<OperatorNode<T>>(ctx);
    if (!record || !asks(ctx, record->result))
        return false;
    T const a = readInput(record->valueA, ctx);
    T const b = readInput(record->valueB, ctx);
    if (record->operationIndex >= OperatorNode<T>::kNoOperation)
        return false;
    return answer(out, OperatorTraits<T>::apply(record->operationIndex, a, b));
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool scalarOpInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initOperator<double>(node, data);
}

extern "C" TQ_API bool scalarOpPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepOperator<double>(node, data);
}

extern "C" TQ_API bool scalarOpEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalOperator<double>(ctx, out);
}

extern "C" TQ_API bool scalarOpFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::OperatorNode<double>>(data);
}

extern "C" TQ_API bool vectorOpInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initOperator<tq::math::Vec3d>(node, data);
}

extern "C" TQ_API bool vectorOpPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepOperator<tq::math::Vec3d>(node, data);
}

extern "C" TQ_API bool vectorOpEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalOperator<tq::math::Vec3d>(ctx, out);
}

extern "C" TQ_API bool vectorOpFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::OperatorNode<tq::math::Vec3d>>(data);
}
