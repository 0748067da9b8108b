#pragma once

// The internal input: one attribute of a node, with a typed value, optional
// shared metadata, an optional connection and, for Object and Array inputs,
// child inputs. Every public input handle forwards to one of these.
//
// Sources of the family: input.cpp (record, paths, hash, meta inputs, type
// tests and metadata forwarding), input_children.cpp (Object and Array
// children, ad hoc inputs), input_defaults.cpp (defaults and limits through
// the metadata); values, connections and cloning have sources of their own.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/interfaces/attr.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tq::quelt_sdk::impl {

class LinkBatch;

class Input final : public interfaces::IInput {
public:
    // The node and parent may be null; the element type counts for an Array only.
    Input(interfaces::INode* node, interfaces::IInput* parent, String name, AttrType type, AttrType elementType);
    Input(Input const&) = delete;
    Input& operator=(Input const&) = delete;
    ~Input() override;

    // ---- Counting -----------------------------------------------------------------
    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    std::uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // Live inputs of the process (constructed and cloned, not yet destroyed).
    static std::atomic<std::int32_t> s_instanceCount;

    // ---- IAttr ----------------------------------------------------------------------
#define TQ_INPUT_IS_KIND(Kind, Type) bool is##Kind() const override { return m_value.tag == AttrType::Kind; }
    String name() const override { return m_name; }
    AttrType type() const override { return m_value.tag; }
    String typeString() const override;
    String desc() const override { return m_value.desc(); }
    interfaces::INode* node() const override { return m_node; }
    String path() const override { return m_path; }
    unsigned long long index() const override;
    bool isInput() const override { return true; }
    bool isOutput() const override { return false; }
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_IS_KIND)
    TQ_SDK_STRING_VALUE_KIND(TQ_INPUT_IS_KIND)
    TQ_SDK_NODE_VALUE_KIND(TQ_INPUT_IS_KIND)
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
#undef TQ_INPUT_IS_KIND

    // ---- IInputContainer (Object and Array children) ------------------------------
    interfaces::IInput* createInput(String name, AttrType type) override;
    interfaces::IInput* createArray(String name, AttrType elementType) override;
    bool hasInputNamed(String name, AttrType type) const override;
    bool hasInputAt(unsigned long long index, AttrType type) const override;
    unsigned long long inputCount() const override { return m_childCount; }
    interfaces::IInput* inputNamed(String name) override { return inputNamedInternal(name, true); }
    interfaces::IInput* inputAt(unsigned long long index) const override;
    bool removeInputNamed(String name) override;
    bool removeInputAt(unsigned long long index) override;
    bool removeLastInput() override;
    bool clearInputs() override;

    // ---- IInput -----------------------------------------------------------------------
    unsigned long long hash(StringVector exclude) const override;
    interfaces::IInput* meta(String name, AttrType type) override;
    bool isMeta() const override { return m_isMeta; }
    interfaces::IInput* parent() const override { return m_parent; }

    bool canConnect(interfaces::IOutput* output) const override;
    bool connect(interfaces::IOutput* output) override;
    // Whether connect and setNode check for a cycle themselves, or leave it
    // to a LinkBatch (link_batch.h) that checks many links at once.
    enum class CycleCheck : std::uint8_t { Now, Deferred };
    bool connect(interfaces::IOutput* output, CycleCheck check);
    bool setNode(interfaces::INode* node, CycleCheck check);
    void disconnect() override;
    bool connected() const override;
    interfaces::IOutput* output() const override;
    bool canDisableOutput() const override;
    bool outputDisabled() const override;
    bool disableOutput(bool disable) override;
    interfaces::IOutput* disabledOutput() const override;
    bool isDisabledOutputMeta() const override;
    interfaces::IInput* disabledInput() const override;

    AttrType arrayType() const override;
    // Fixes the element type of an array that has none yet; the elements
    // already there keep theirs. False for any other input or type.
    bool setArrayType(AttrType elementType);
    DataType bufferType() const override;
    interfaces::IInput* appendElement() override;
    bool containsElement(interfaces::IInput* element) const override;

#define TQ_INPUT_GET(Kind, Type) bool get##Kind(Type& out, bool eval, EvalCtx* ctx) const override;
#define TQ_INPUT_SET(Kind, Type) bool set##Kind(Type value) override;
    TQ_SDK_VALUE_KINDS(TQ_INPUT_GET)
    bool setFrom(interfaces::IInput* other) override;
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_SET)
    TQ_SDK_STRING_VALUE_KIND(TQ_INPUT_SET)
    bool setCstring(char const* text) override;
    TQ_SDK_NODE_VALUE_KIND(TQ_INPUT_SET)
    TQ_SDK_BUFFER_VALUE_KIND(TQ_INPUT_SET)
#undef TQ_INPUT_GET
#undef TQ_INPUT_SET
    String valueToString() const override;
    String defaultToString() const override;
    bool isArray(AttrType elementType) const override;
    bool isArrayElement(AttrType elementType) const override;
    bool isObject() const override { return m_value.tag == AttrType::Object; }
    bool isObjectArray() const override { return isArray(AttrType::Object); }

    // Defaults and limits: read from the input's metadata, else from its
    // array's; written to the input's own metadata, made on first use.
#define TQ_INPUT_META_GET(Kind, Type)                     \
    bool defaultVal##Kind(Type& out) const override;      \
    bool hardMin##Kind(Type& out) const override;         \
    bool hardMax##Kind(Type& out) const override;         \
    bool softMin##Kind(Type& out) const override;         \
    bool softMax##Kind(Type& out) const override;
#define TQ_INPUT_META_SET(Kind, Type)                     \
    bool setDefaultVal##Kind(Type value) override;        \
    bool setHardMin##Kind(Type value) override;           \
    bool setHardMax##Kind(Type value) override;           \
    bool setSoftMin##Kind(Type value) override;           \
    bool setSoftMax##Kind(Type value) override;
    TQ_SDK_VALUE_KINDS(TQ_INPUT_META_GET)
    TQ_SDK_VALUE_KINDS(TQ_INPUT_META_SET)
#undef TQ_INPUT_META_GET
#undef TQ_INPUT_META_SET

    // ---- Steps shared by construction, cloning and the children ---------------------
    // Recomputes the path (and the meta flag) of this input and its subtree.
    void setPath();
    // Writes the current value as the metadata default (plain kinds and Node).
    void initDefault();
    // This input's meta inputs, without creating any.
    interfaces::IInput* metaNoCreate(String name, AttrType type) const;

    // The new or existing child; null for an illegal name or a failed store.
    interfaces::IInput* create(String name, AttrType type, AttrType elementType);
    // The existing child of that name (warning when it is of another kind), or null.
    interfaces::IInput* checkExisting(String name, AttrType type, AttrType elementType, DataType dataType);
    // With adHoc a missing name gives a new untyped child (Object inputs only).
    interfaces::IInput* inputNamedInternal(String name, bool adHoc);
    // Drops elements and buffer data without telling anyone.
    void clearElems();

    // A copy of this input and its subtree for another node and parent, with
    // one reference for the caller; postClone then settles node references,
    // finding referenced nodes of another scene by name. A copy made inside
    // its own node (a new array element) has nothing to look up.
    // With `links`, its connections and node references are made through
    // it (link_batch.h).
    Input* clone(interfaces::INode* node, interfaces::IInput* parent, LinkBatch* links = nullptr) const;
    void postClone(bool withinNode = false, LinkBatch* links = nullptr);
    // Saves the value into a sibling "<name>_stash" the first time, restores it after.
    bool stash();

    // The metadata of this input, made for its type (else for `kind` when
    // untyped) when it has none.
    interfaces::IAttrInfo* ensureInfo(AttrType kind);

    // ---- Whole values (the value-setting source) --------------------------------------
    // Writes a whole value through the typed setters (an untyped input takes
    // its type, child lists included).
    bool set(AttrData value);
    // Takes the value as it is, without conversion or notification.
    bool assign(AttrData value);
    // Whether buffers are handed over instead of copied when cloning.
    bool takeBufferOwnership() const;

    // ---- Reading (the value-reading source) -------------------------------------------
    // The stored value itself.
    AttrData const* data() const;

    // ---- Record ----------------------------------------------------------------------
    std::atomic<std::uint32_t> m_refCount{0};
    char const* m_disabledOutputEntry = "_od"; // meta entry keeping a disabled connection
    interfaces::IAttrInfo* m_info = nullptr;   // counted
    String m_name;
    interfaces::INode* m_node = nullptr;   // not counted
    interfaces::IInput* m_parent = nullptr; // not counted
    String m_path;
    interfaces::IOutput* m_output = nullptr; // not counted; the output counts this input
    AttrData m_value;
    bool m_isMeta = false;
    bool m_isTexform = false;
    bool m_isUvCoord = false;
    unsigned long long m_childCount = 0;
    bool m_disabling = false;

private:
    struct Blank {};
    // A record for clone to fill: one reference, counted as live, nothing else set.
    explicit Input(Blank);

    // Stores a new last child in the value; false when the list cannot grow.
    bool appendChild(interfaces::IInput* child);
    // The child count field from the value: its count for Object and Array, else 0.
    void syncChildCount();
};

// Resets an input to its metadata defaults: disconnected, plain values and
// texts from their defaults, arrays emptied, objects field by field.
void zeroInput(interfaces::IInput* input);

// The child storage grows through this, so that tests can make it fail.
extern void* (*g_childRealloc)(void* block, std::size_t size);

// A block of children has room for the power of two at or above its count, so
// that appending stays amortised constant without a stored capacity: every
// place that allocates or shrinks a block sizes it with this.
inline std::size_t childBlockBytes(std::uint64_t count) noexcept
{
    return static_cast<std::size_t>(std::bit_ceil(count)) * sizeof(interfaces::IInput*);
}

} // namespace tq::quelt_sdk::impl

extern "C" TQ_API long long impl_inputInstanceCount();
