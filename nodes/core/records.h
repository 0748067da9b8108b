#pragma once

// What every procedure of the core node library does with its node data,
// written once: Init creates the record and binds each input and output
// record by name (an input only when its attribute type is exactly the
// record's), Prep snapshots every input and marks the unconnected ones
// constant, Eval reads a constant input from its snapshot and any other one
// live through its own context, and Free deletes the record.
//
// A type's procedures read as its own steps in order:
//
//     extern "C" TQ_API bool fooInit(INode* node, void** data)
//     {
//         Foo* foo = initRecord<Foo>(node, data);
//         return foo && bindInputs(node, foo->a, foo->b) && bindOutputs(node, foo->outX);
//     }
//
// Binding and preparation stop at the first record that fails, after an
// error naming the cause and the warning "nodeInit() failed for <name>" or
// "nodePrep() failed for <name>"; the record stays in the node data, the
// records after the failing one as they were, and Free deletes it.

#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node_records.h"

#include <new>

namespace tq::nodes {

using quelt_sdk::InputInfo;
using quelt_sdk::OutputInfo;
using quelt_sdk::RecordValue;

// ---- Init --------------------------------------------------------------------------------------

// Logs "Null node passed to initNodeInfo."; false.
bool refuseNullInitNode();

// The node's input of that name (or input path) when its attribute type is
// `type`; null, with the error, when it is missing or of another type.
quelt_sdk::interfaces::IInput* lookUpRecordInput(quelt_sdk::interfaces::INode* node, String const& name,
                                                 quelt_sdk::AttrType type);
// The same, with the warning "nodeInit() failed for <name>" after the error.
quelt_sdk::interfaces::IInput* findRecordInput(quelt_sdk::interfaces::INode* node, String const& name,
                                               quelt_sdk::AttrType type);

// The record at `*data`, made first (every member zero, then constructed)
// when the slot is empty; a record already there is bound again as it is.
// Null, with the error, without a node.
template <class Data>
Data* initRecord(quelt_sdk::interfaces::INode* node, void** data)
{
    if (!node) {
        refuseNullInitNode();
        return nullptr;
    }
    if (!*data)
        *data = new (std::nothrow) Data();
    return static_cast<Data*>(*data);
}

namespace detail {

template <class T>
bool attach(InputInfo<T>& record, quelt_sdk::interfaces::IInput* input)
{
    if (!input)
        return false;
    record.isUvCoord = input->name() == "uvCoord";
    record.input = input;
    return true;
}

} // namespace detail

// Resets the record and binds it to the node's input of its name and type.
template <class T>
bool bindInput(quelt_sdk::interfaces::INode* node, InputInfo<T>& record)
{
    record.reset();
    return detail::attach(record, findRecordInput(node, record.name, InputInfo<T>::kType));
}

// The same for a record of a member of an array element, named by the
// member's input path. The elements are the user's: one that lacks the
// member, or holds it with another type, costs that record alone, so only
// the error is logged and the caller keeps the element.
template <class T>
bool bindMemberInput(quelt_sdk::interfaces::INode* node, InputInfo<T>& record)
{
    record.reset();
    return detail::attach(record, lookUpRecordInput(node, record.name, InputInfo<T>::kType));
}

// Binds the record to the node's output of its name (of any type).
bool bindOutput(quelt_sdk::interfaces::INode* node, OutputInfo& record);

// The records in order, stopping at the first that fails.
template <class... Records>
bool bindInputs(quelt_sdk::interfaces::INode* node, Records&... records)
{
    return (bindInput(node, records) && ...);
}

template <class... Records>
bool bindOutputs(quelt_sdk::interfaces::INode* node, Records&... records)
{
    return (bindOutput(node, records) && ...);
}

// ---- Prep --------------------------------------------------------------------------------------

// False, with "Null node passed to getNodeInfo." or "Null data passed to
// getNodeInfo.", when either is missing.
bool checkPrep(quelt_sdk::interfaces::INode const* node, void const* data);

// The error for a record Init never bound, then the warning; false.
bool refuseUnboundAtPrep(String const& name);
// The warning "nodePrep() failed for <name>"; false.
bool reportPrepFailed(String const& name);

// Snapshots the input's own stored value (no connection evaluated, no
// context) and marks it constant when nothing is connected; "uvCoord" is
// never constant.
template <class T>
bool prepInput(InputInfo<T>& record)
{
    if (!record.input)
        return refuseUnboundAtPrep(record.name);
    record.constant = !record.isUvCoord && !record.input->connected();
    T value{};
    if (!RecordValue<T>::read(*record.input, value, false, nullptr))
        return reportPrepFailed(record.name);
    record.value = value;
    return true;
}

template <class... Records>
bool prepInputs(Records&... records)
{
    return (prepInput(records) && ...);
}

// Logs "Cannot prep '<name>' due to null input."
void reportNullAtPrep(String const& name);

// Prep's snapshot of an array member's record (see bindMemberInput): an
// unbound record is reported and keeps its zero value, a stored value that
// cannot be read leaves the snapshot as it was; neither stops the caller.
template <class T>
void prepMemberInput(InputInfo<T>& record)
{
    if (!record.input) {
        reportNullAtPrep(record.name);
        return;
    }
    record.constant = !record.isUvCoord && !record.input->connected();
    T value{};
    if (RecordValue<T>::read(*record.input, value, false, nullptr))
        record.value = value;
}

// ---- Eval --------------------------------------------------------------------------------------

// The node data an Eval serves, or null when there is no context or data.
template <class Data>
Data const* evalRecord(quelt_sdk::EvalCtx const* ctx)
{
    return ctx ? static_cast<Data const*>(ctx->nodeData) : nullptr;
}

// The input's value at the context: the snapshot when it is constant or
// unbound; else the input read with evaluation and this very context (a
// connected output runs with it), falling back to the snapshot.
template <class T>
T readInput(InputInfo<T> const& record, quelt_sdk::EvalCtx* ctx)
{
    if (record.constant || !record.input)
        return record.value;
    T value{};
    return RecordValue<T>::read(*record.input, value, true, ctx) ? value : record.value;
}

// Whether the context asks for this record's output. An unbound record
// never matches, not even a context that asks for no output.
inline bool asks(quelt_sdk::EvalCtx const* ctx, OutputInfo const& record)
{
    return record.output && ctx->output == record.output;
}

// ---- Free --------------------------------------------------------------------------------------

// Deletes the record at `*data` (nothing when the slot is empty) and empties
// the slot.
template <class Data>
bool freeRecord(void** data)
{
    delete static_cast<Data*>(*data);
    *data = nullptr;
    return true;
}

} // namespace tq::nodes
