// What both ends of a connection share: the table of which output types may
// feed which input types, the silent checks of canConnect, and the link
// itself with its bookkeeping on both ends.

#include "quelt_sdk/model/output.h"

#include "core/system/tq_logging.h"

#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk::impl {

namespace {

constexpr bool within(std::uint32_t t, AttrType low, AttrType high) noexcept
{
    return t >= static_cast<std::uint32_t>(low) && t <= static_cast<std::uint32_t>(high);
}

} // namespace

bool connectionTypesMatch(AttrType from, AttrType to) noexcept
{
    if (from == to)
        return true;
    auto const o = static_cast<std::uint32_t>(from);
    auto const i = static_cast<std::uint32_t>(to);
    // Scalars feed scalars and reals; a real feeds numbers and every vector
    // kind (as a splat) but not a flag; vector kinds feed one another;
    // matrices feed matrices. Texts, nodes, buffers and containers feed
    // only their own type.
    if (within(o, AttrType::Bool, AttrType::UInt))
        return within(i, AttrType::Bool, AttrType::Real);
    if (from == AttrType::Real)
        return within(i, AttrType::Int, AttrType::Rgba);
    if (within(o, AttrType::Vec2, AttrType::Rgba))
        return within(i, AttrType::Vec2, AttrType::Rgba);
    if (within(o, AttrType::Mat3, AttrType::Mat4))
        return within(i, AttrType::Mat3, AttrType::Mat4);
    return false;
}

void reportConnectionCycle(String const& inputPath, String const& outputPath)
{
    logError("Cannot connect '%s' to '%s', it would create a cycle.", inputPath.buf(), outputPath.buf());
}

void reportReferenceCycle(String const& nodeName, String const& inputPath)
{
    logError("Cannot assign '%s' to '%s', as it would create a cycle.", nodeName.buf(), inputPath.buf());
}

bool dependsOn(interfaces::INode const* from, interfaces::INode const* node)
{
    if (!from || !node || from == node)
        return false;
    ds::Vector<interfaces::INode*> deps;
    collectDependencies(from, deps, false);
    return deps.contains(const_cast<interfaces::INode*>(node));
}

bool connectionAllowed(interfaces::IInput const* input, interfaces::IOutput const* output)
{
    if (!input || !output)
        return false;
    interfaces::INode* inputNode = input->node();
    interfaces::INode* outputNode = output->node();
    if (!inputNode || !outputNode || inputNode == outputNode)
        return false;
    if (inputNode->scene(false) != outputNode->scene(false))
        return false;
    if (!connectionTypesMatch(output->type(), input->type()))
        return false;
    return !dependsOn(outputNode, inputNode);
}

void linkInput(Input* in, Output* out)
{
    interfaces::IOutput* old = in->m_output;
    std::uint64_t released = 0;
    if (old) {
        if (Output* former = internalOutput(old))
            released = former->m_inputs.erase(in);
    }
    in->incRef();
    out->m_inputs.push_back(in);
    in->m_output = out;
    if (NodeHooks* hooks = nodeHooks(in->m_node))
        hooks->onInputConnected(in, out, old);
    // One reference per entry the former output held.
    for (std::uint64_t i = 0; i < released; ++i)
        in->decRef();
}

Output* internalOutput(interfaces::IOutput* output) noexcept
{
    return dynamic_cast<Output*>(output);
}

Input* internalInput(interfaces::IInput* input) noexcept
{
    return dynamic_cast<Input*>(input);
}

} // namespace tq::quelt_sdk::impl
