#pragma once

// The internal output: one named, typed result of a node. It keeps the
// inputs connected to it (one counted reference each; an input's pointer back
// is not counted), answers the attribute questions from its own fields and
// its metadata, and produces its value by running its node's evaluation for
// itself.
//
// Sources of the family: output.cpp (record, attribute queries, evaluation,
// the output's side of connections), connect_types.cpp (which output types
// may feed which input types, the checks both ends share and the link
// itself); the input's side of connections is input_connect.cpp.

#include "core/containers/tq_datatype.h"
#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/attr.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

class Input;

class Output final : public interfaces::IOutput {
public:
    // Node, Buffer, Array and Object are logged as unsupported and still built.
    Output(interfaces::INode* node, String name, AttrType type);
    // A Buffer output of that element type.
    Output(interfaces::INode* node, String name, DataType bufferType);
    Output(Output const&) = delete;
    Output& operator=(Output const&) = delete;
    ~Output() override;

    // ---- Counting -----------------------------------------------------------------
    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    std::uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // Live outputs of the process (constructed and cloned, not yet destroyed).
    static std::atomic<std::int32_t> s_instanceCount;

    // ---- IAttr ----------------------------------------------------------------------
#define TQ_OUTPUT_IS_KIND(Kind, Type) bool is##Kind() const override { return m_type == AttrType::Kind; }
    String name() const override { return m_name; }
    AttrType type() const override { return m_type; }
    String typeString() const override;
    String desc() const override;
    interfaces::INode* node() const override { return m_node; }
    String path() const override { return m_path; }
    unsigned long long index() const override;
    bool isInput() const override { return false; }
    bool isOutput() const override { return true; }
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_OUTPUT_IS_KIND)
    TQ_SDK_STRING_VALUE_KIND(TQ_OUTPUT_IS_KIND)
    TQ_SDK_NODE_VALUE_KIND(TQ_OUTPUT_IS_KIND)
    bool isBuffer(DataType elementType) const override;
    interfaces::IAttrInfo* info() const override { return m_info; }
    bool setInfo(interfaces::IAttrInfo* info) override;
    bool acceptsType(String typeName) const override;
    bool acceptsNode(interfaces::INode* node) const override;
    StringVector accepted() const override;
    bool setAccepted(StringVector typeNames) override;
    String label(String lang) const override;
    bool setLabel(String text, String lang) override;
    String help(String lang) const override;
    bool setHelp(String text, String lang) override;
#undef TQ_OUTPUT_IS_KIND

    // ---- IOutput ----------------------------------------------------------------------
    unsigned long long hash(StringVector exclude) const override;
    bool canConnect(interfaces::IInput* input) const override;
    bool connect(interfaces::IInput* input) override;
    void disconnect(interfaces::IInput* input) override;
    bool connected() const override { return !m_inputs.empty(); }
    bool connectedTo(interfaces::IInput* input) override;
    DataType bufferType() const override { return m_bufferType; }
    unsigned long long inputCount() const override { return m_inputs.size(); }
    interfaces::IInput* inputNamed(String name) const override;
    interfaces::IInput* inputAt(unsigned long long index) const override;

    // Each runs the node's evaluation for this output. A request in the
    // output's own type is handed to the procedure as it is; any other is
    // evaluated into a temporary of the output's type and converted, so the
    // procedure never writes past the caller's value.
#define TQ_OUTPUT_EVAL(Kind, Type) bool eval##Kind(Type& out, EvalCtx* ctx) const override;
    TQ_SDK_VALUE_KINDS(TQ_OUTPUT_EVAL)
#undef TQ_OUTPUT_EVAL

    // ---- Own operations -------------------------------------------------------------
    virtual bool isNull() const { return m_type == AttrType::Null; }
    // The node's id, ".", the name; the name alone without a node.
    void setPath();
    // A copy for another node: same metadata (shared), name and types, no
    // connected inputs; one reference for the caller.
    Output* clone(interfaces::INode* node) const;
    void postClone() {}

    // Runs the node's evaluation for this output with `out` in the output's
    // own type (the caller guarantees it); the context's output fields are
    // set for the call and restored after it.
    bool evalRaw(void* out, EvalCtx* ctx) const;

    // ---- Record ----------------------------------------------------------------------
    std::atomic<std::uint32_t> m_refCount{1};
    interfaces::IAttrInfo* m_info = nullptr; // counted
    String m_name;
    AttrType m_type = AttrType::Null;
    DataType m_bufferType = DataType::Null;
    interfaces::INode* m_node = nullptr; // not counted; null for an orphan
    String m_path;
    ds::Vector<interfaces::IInput*> m_inputs; // one reference each, in connection order

private:
    template <class T>
    bool evalAs(AttrType kind, T& out, EvalCtx* ctx) const;
};

// ---- Connections: what both ends share (connect_types.cpp) --------------------------------

// The compatibility table: whether an output of type `from` may feed an
// input of type `to`.
bool connectionTypesMatch(AttrType from, AttrType to) noexcept;

// The checks both canConnect operations make, in their order, silently:
// both ends set and on different nodes of one scene, compatible types, and
// no cycle through the output's node.
bool connectionAllowed(interfaces::IInput const* input, interfaces::IOutput const* output);

// The errors of a connection and of a node reference refused because they
// would close a cycle, wherever the cycle is found.
void reportConnectionCycle(String const& inputPath, String const& outputPath);
void reportReferenceCycle(String const& nodeName, String const& inputPath);

// Whether `from` depends on `node` (another node), directly or indirectly.
bool dependsOn(interfaces::INode const* from, interfaces::INode const* node);

// The node and every node it reads from (connections, node references,
// through array and object children), depth first, the node itself first;
// with downstream also the nodes its outputs feed and what those read.
// No references are taken. Defined with the node's identity.
void collectDependencies(interfaces::INode const* node, ds::Vector<interfaces::INode*>& deps, bool downstream);

// Makes `out` the output of `in`: drops `in` from its former output's list,
// counts it in `out`'s list, points it at `out`, tells its node, then lets
// the former output's reference go.
void linkInput(Input* in, Output* out);

// The internal output behind an interface pointer, or null for a foreign one.
Output* internalOutput(interfaces::IOutput* output) noexcept;
Input* internalInput(interfaces::IInput* input) noexcept;

} // namespace tq::quelt_sdk::impl

extern "C" TQ_API long long impl_outputInstanceCount();
