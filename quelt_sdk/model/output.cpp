// The internal output: record, attribute queries, evaluation and the
// output's side of connections.

#include "quelt_sdk/model/output.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"

namespace tq::quelt_sdk::impl {

std::atomic<std::int32_t> Output::s_instanceCount{0};

// ---- Construction and destruction ----------------------------------------------------------

Output::Output(interfaces::INode* node, String name, AttrType type) : m_name(name), m_type(type), m_node(node)
{
    switch (type) {
    case AttrType::Node:
    case AttrType::Buffer:
    case AttrType::Array:
    case AttrType::Object: logError("Outputs of type %s are not supported.", attrTypeName(type)); break;
    default: break;
    }
    setPath();
    s_instanceCount.fetch_add(1, std::memory_order_seq_cst);
}

Output::Output(interfaces::INode* node, String name, DataType bufferType)
    : m_name(name), m_type(AttrType::Buffer), m_bufferType(bufferType), m_node(node)
{
    setPath();
    s_instanceCount.fetch_add(1, std::memory_order_seq_cst);
}

Output::~Output()
{
    // The inputs are cut loose first, so that none of them, while going,
    // can reach back into a list that is being emptied.
    ds::Vector<interfaces::IInput*> inputs;
    inputs.swap(m_inputs);
    for (interfaces::IInput* input : inputs) {
        if (Input* in = internalInput(input); in && in->m_output == this)
            in->m_output = nullptr;
        input->decRef();
    }
    if (m_info)
        m_info->decRef();
    m_info = nullptr;
    s_instanceCount.fetch_sub(1, std::memory_order_seq_cst);
}

void Output::setPath()
{
    m_path = m_node ? m_node->id() + "." + m_name : m_name;
}

Output* Output::clone(interfaces::INode* node) const
{
    // Built through the constructor that logs nothing: the source was
    // reported when it was made.
    auto* copy = new Output(node, m_name, m_bufferType);
    copy->m_type = m_type;
    copy->setInfo(m_info);
    return copy;
}

// ---- Attribute queries -------------------------------------------------------------------------

String Output::typeString() const
{
    if (m_type == AttrType::Buffer)
        return String(dataTypeName(m_bufferType)) + "[]";
    return String(attrTypeName(m_type));
}

String Output::desc() const
{
    if (!m_node)
        return label(String("auto"));
    return m_node->label(String("auto")) + " : " + label(String("auto"));
}

unsigned long long Output::index() const
{
    if (m_node) {
        unsigned long long const count = m_node->outputCount();
        for (unsigned long long i = 0; i < count; ++i) {
            if (m_node->outputAt(i) == static_cast<interfaces::IOutput const*>(this))
                return i;
        }
    }
    logError("Output::index() called on orphan output '%s', returning 0.", m_path.buf());
    return 0;
}

bool Output::isBuffer(DataType elementType) const
{
    return m_type == AttrType::Buffer && (elementType == DataType::Null || elementType == m_bufferType);
}

bool Output::setInfo(interfaces::IAttrInfo* info)
{
    if (info)
        info->incRef();
    if (m_info)
        m_info->decRef();
    m_info = info;
    return true;
}

bool Output::acceptsType(String typeName) const
{
    return m_info && m_info->acceptsType(typeName);
}

bool Output::acceptsNode(interfaces::INode* node) const
{
    return m_info && m_info->acceptsNode(node);
}

StringVector Output::accepted() const
{
    return m_info ? m_info->accepted() : StringVector();
}

bool Output::setAccepted(StringVector typeNames)
{
    return m_info && m_info->setAccepted(typeNames);
}

String Output::label(String lang) const
{
    if (!m_info)
        return m_name;
    String const text = m_info->label(lang);
    return text.isEmpty() ? m_name.titleCased(true) : text;
}

bool Output::setLabel(String text, String lang)
{
    return m_info && m_info->setLabel(text, lang);
}

String Output::help(String lang) const
{
    return m_info ? m_info->help(lang) : String();
}

bool Output::setHelp(String text, String lang)
{
    return m_info && m_info->setHelp(text, lang);
}

// ---- Output queries ----------------------------------------------------------------------------

unsigned long long Output::hash(StringVector exclude) const
{
    if (exclude.contains(m_name, true))
        return 0;
    unsigned long long const h = m_name.hash();
    if (!m_node)
        return h;
    unsigned long long const n = m_node->hash(exclude);
    return n == 0 ? h : hashCombine(h, n);
}

bool Output::connectedTo(interfaces::IInput* input)
{
    return input && m_inputs.contains(input);
}

interfaces::IInput* Output::inputNamed(String name) const
{
    for (interfaces::IInput* input : m_inputs) {
        if (input->name().compareNoCase(name) == 0)
            return input;
    }
    return nullptr;
}

interfaces::IInput* Output::inputAt(unsigned long long index) const
{
    if (index < m_inputs.size())
        return m_inputs[index];
    logError("Index (%s) out of range for %s '%s' [count=%s].", String(index).buf(), attrTypeName(m_type),
             m_name.buf(), String(static_cast<unsigned long long>(m_inputs.size())).buf());
    return nullptr;
}

// ---- Evaluation ------------------------------------------------------------------------------------
// Runs on the render threads: nothing here allocates or locks. The context
// is the caller's; only its two output fields are touched, and they are put
// back however the procedure leaves.

namespace {

class OutputFieldsGuard {
public:
    explicit OutputFieldsGuard(EvalCtx* ctx) noexcept : m_ctx(ctx), m_output(ctx->output), m_nodeData(ctx->nodeData) {}
    ~OutputFieldsGuard()
    {
        m_ctx->output = m_output;
        m_ctx->nodeData = m_nodeData;
    }
    OutputFieldsGuard(OutputFieldsGuard const&) = delete;
    OutputFieldsGuard& operator=(OutputFieldsGuard const&) = delete;

private:
    EvalCtx* m_ctx;
    interfaces::IOutput* m_output;
    void* m_nodeData;
};

bool plainKind(AttrType type) noexcept
{
    auto const t = static_cast<std::uint32_t>(type);
    return t >= static_cast<std::uint32_t>(AttrType::Bool) && t <= static_cast<std::uint32_t>(AttrType::Mat4);
}

} // namespace

bool Output::evalRaw(void* out, EvalCtx* ctx) const
{
    if (!m_node)
        return false;
    auto* self = const_cast<Output*>(this);
    if (!ctx) {
        // The neutral context: no UV sets, its UV pointer at its own storage.
        EvalCtx local;
        local.uvs = local.projectedUvs;
        local.output = self;
        local.nodeData = m_node->data();
        return m_node->nodeEval(&local, out);
    }
    OutputFieldsGuard const guard(ctx);
    ctx->output = self;
    ctx->nodeData = m_node->data();
    return m_node->nodeEval(ctx, out);
}

template <class T>
bool Output::evalAs(AttrType kind, T& out, EvalCtx* ctx) const
{
    if (m_type == kind)
        return evalRaw(&out, ctx);
    if (!m_node || !plainKind(m_type))
        return false;
    // Another kind than the output's own: the procedure writes a value of the
    // output's type into a temporary of that type, which is then converted.
    AttrData value;
    switch (m_type) {
#define TQ_OUTPUT_EVAL_OWN(Kind, Type) \
    case AttrType::Kind: {             \
        Type own{};                    \
        if (!evalRaw(&own, ctx))       \
            return false;              \
        value = AttrData::of(own);     \
        break;                         \
    }
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_OUTPUT_EVAL_OWN)
#undef TQ_OUTPUT_EVAL_OWN
    default: return false;
    }
    T converted{};
    if (!value.get(converted))
        return false;
    out = converted;
    return true;
}

#define TQ_OUTPUT_EVAL_DEF(Kind, Type) \
    bool Output::eval##Kind(Type& out, EvalCtx* ctx) const { return evalAs(AttrType::Kind, out, ctx); }
TQ_SDK_PLAIN_VALUE_KINDS(TQ_OUTPUT_EVAL_DEF)
TQ_SDK_STRING_VALUE_KIND(TQ_OUTPUT_EVAL_DEF)
#undef TQ_OUTPUT_EVAL_DEF

bool Output::evalNode(interfaces::INode*& out, EvalCtx* ctx) const
{
    return m_type == AttrType::Node && evalRaw(&out, ctx);
}

bool Output::evalBuffer(BufRef& out, EvalCtx* ctx) const
{
    if (!m_node || m_bufferType == DataType::Null || m_type != AttrType::Buffer)
        return false;
    BufRef result;
    if (!evalRaw(&result, ctx))
        return false;
    out = result;
    return true;
}

// ---- Connections, the output's side --------------------------------------------------------------

bool Output::canConnect(interfaces::IInput* input) const
{
    return connectionAllowed(input, this);
}

bool Output::connect(interfaces::IInput* input)
{
    if (!input || !m_node)
        return false;
    interfaces::INode* inputNode = input->node();
    if (!inputNode || inputNode == m_node)
        return false;
    if (m_inputs.contains(input))
        return true;
    if (inputNode->scene(false) != m_node->scene(false)) {
        logError("Cannot connect %s '%s' to %s '%s': different scenes.", attrTypeName(input->type()),
                 input->path().buf(), attrTypeName(m_type), m_path.buf());
        return false;
    }
    if (!connectionTypesMatch(m_type, input->type())) {
        logError("Cannot connect %s '%s' to %s '%s': incompatible types.", attrTypeName(input->type()),
                 input->path().buf(), attrTypeName(m_type), m_path.buf());
        return false;
    }
    if (!canConnect(input)) {
        logError("Cannot connect '%s' to '%s': would create a cycle.", input->path().buf(), m_path.buf());
        return false;
    }
    // Only the library's own inputs can hold their end of the link.
    Input* in = internalInput(input);
    if (!in)
        return false;
    linkInput(in, this);
    return true;
}

void Output::disconnect(interfaces::IInput* input)
{
    if (!input || !m_inputs.contains(input))
        return;
    // Every entry holds a reference; the last one may take the input with it,
    // so it is touched before the references go.
    std::uint64_t const removed = m_inputs.erase(input);
    Input* in = internalInput(input);
    if (in && in->m_output == this)
        in->m_output = nullptr;
    if (in) {
        if (NodeHooks* hooks = nodeHooks(in->m_node))
            hooks->onInputConnected(in, nullptr, this);
    }
    for (std::uint64_t i = 0; i < removed; ++i)
        input->decRef();
}

// ---- What the node asks of its outputs ------------------------------------------------------------

interfaces::IOutput* makeOutput(interfaces::INode* node, String name, AttrType type)
{
    return new Output(node, name, type);
}

interfaces::IOutput* makeBufferOutput(interfaces::INode* node, String name, DataType dataType)
{
    return new Output(node, name, dataType);
}

void orphanOutput(interfaces::IOutput* output)
{
    if (Output* out = internalOutput(output))
        out->m_node = nullptr;
}

} // namespace tq::quelt_sdk::impl

extern "C" long long impl_outputInstanceCount()
{
    return tq::quelt_sdk::impl::Output::s_instanceCount.load(std::memory_order_seq_cst);
}
