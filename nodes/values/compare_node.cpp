#include "nodes/values/compare_node.h"

#include "nodes/core/records.h"
#include "nodes/values/answer.h"

#include <cstdint>

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// The relation indices, in the order of their names below; kNoRelation
// until a Prep resolves one.
enum Relation : std::uint32_t { kLesser, kLesserOrEqual, kEqual, kGreaterOrEqual, kGreater, kNoRelation };

char const* const kRelationNames[kNoRelation] = {"lesser", "lesserOrEqual", "equal", "greaterOrEqual", "greater"};

struct CompareNode {
    InputInfo<double> a{String("a")};
    InputInfo<double> b{String("b")};
    InputInfo<String> relation{String("relation")};
    OutputInfo outValue{String("outValue")};
    std::uint32_t relationIndex = kNoRelation;
};

// A connected relation is evaluated here once, without a context (the
// record keeps the stored text); a name that matches no relation leaves the
// earlier one in force.
void resolveRelation(CompareNode& record)
{
    String const name = readInput(record.relation, nullptr).trim();
    for (std::uint32_t index = 0; index < kNoRelation; ++index) {
        if (name.compareNoCase(String(kRelationNames[index])) == 0) {
            record.relationIndex = index;
            return;
        }
    }
}

// With a NaN operand every comparison is false, "lesser" and
// "lesserOrEqual" as much as the others.
bool holds(std::uint32_t relation, double a, double b)
{
    switch (relation) {
    case kLesser: return a < b;
    case kLesserOrEqual: return a <= b;
    case kEqual: return a == b;
    case kGreaterOrEqual: return a >= b;
    default: return a > b;
    }
}

bool initCompare(INode* node, void** data)
{
    CompareNode* const record = initRecord<CompareNode>(node, data);
    if (!record || !bindInputs(node, record->a, record->b, record->relation) || !bindOutputs(node, record->outValue))
        return false;
    record->relationIndex = kNoRelation;
    return true;
}

bool prepCompare(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<CompareNode*>(data);
    if (!prepInputs(record->a, record->b, record->relation))
        return false;
    resolveRelation(*record);
    return true;
}

// The output is matched before the operands are read, so an Eval for
// another output evaluates nothing.
bool evalCompare(EvalCtx* ctx, void* out)
{
    CompareNode const* const record = evalRecord<CompareNode>(ctx);
    if (!record || !asks(ctx, record->outValue))
        return false;
    double const a = readInput(record->a, ctx);
    double const b = readInput(record->b, ctx);
    if (record->relationIndex >= kNoRelation)
        return false;
    return answer(out, holds(record->relationIndex, a, b) ? 1.0 : 0.0);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool compareInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initCompare(node, data);
}

extern "C" TQ_API bool comparePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepCompare(node, data);
}

extern "C" TQ_API bool compareEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalCompare(ctx, out);
}

extern "C" TQ_API bool compareFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::CompareNode>(data);
}
