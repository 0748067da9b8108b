// The messages of the shared Init and Prep steps, in one place so that every
// node type of the library reports a failure in the same words.

#include "nodes/core/records.h"

#include "core/system/tq_logging.h"

namespace tq::nodes {

using quelt_sdk::interfaces::IInput;
using quelt_sdk::interfaces::INode;

namespace {

bool reportInitFailed(String const& name)
{
    logWarning("nodeInit() failed for %s", name.buf());
    return false;
}

} // namespace

bool refuseNullInitNode()
{
    logError("Null node passed to initNodeInfo.");
    return false;
}

IInput* lookUpRecordInput(INode* node, String const& name, quelt_sdk::AttrType type)
{
    IInput* const input = node->findInput(name);
    if (!input) {
        logError("Input '%s' not found on node '%s'.", name.buf(), node->id().buf());
        return nullptr;
    }
    // Exactly the declared type: a value the record would have to convert
    // at every Eval is refused here, once.
    if (input->type() != type) {
        logError("Wrong type for '%s': %s", input->path().buf(), input->typeString().buf());
        return nullptr;
    }
    return input;
}

IInput* findRecordInput(INode* node, String const& name, quelt_sdk::AttrType type)
{
    IInput* const input = lookUpRecordInput(node, name, type);
    if (!input)
        reportInitFailed(name);
    return input;
}

bool bindOutput(INode* node, OutputInfo& record)
{
    record.output = node->outputNamed(record.name);
    if (record.output)
        return true;
    logError("Output '%s' not found on node '%s'.", record.name.buf(), node->id().buf());
    return reportInitFailed(record.name);
}

bool checkPrep(INode const* node, void const* data)
{
    if (!node) {
        logError("Null node passed to getNodeInfo.");
        return false;
    }
    if (!data) {
        logError("Null data passed to getNodeInfo.");
        return false;
    }
    return true;
}

void reportNullAtPrep(String const& name)
{
    logError("Cannot prep '%s' due to null input.", name.buf());
}

bool refuseUnboundAtPrep(String const& name)
{
    reportNullAtPrep(name);
    return reportPrepFailed(name);
}

bool reportPrepFailed(String const& name)
{
    logWarning("nodePrep() failed for %s", name.buf());
    return false;
}

} // namespace tq::nodes
