// The internal node's record: construction and destruction, its scenes and
// layout, and the creation, look-up and removal of its inputs and outputs.

#include "quelt_sdk/model/node.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/interfaces/layout.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace tq::quelt_sdk::impl {

std::atomic<std::int32_t> Node::s_instCount{0};

namespace {

// New input and output names must be simple C identifiers. The message takes
// the name first and the kind second, as the log readers know it.
bool checkAttrName(String const& name, char const* kind, Node const* node)
{
    if (name.isSimpleCID())
        return true;
    logError("Cannot create illegally-named %s '%s' on node %s.", name.buf(), kind, node->m_name.buf());
    return false;
}

// An input that outlives its node must not reach it: the input and its whole
// subtree forget the node.
void orphanInput(interfaces::IInput* input)
{
    auto* in = dynamic_cast<Input*>(input);
    if (!in)
        return;
    in->m_node = nullptr;
    if (in->m_value.tag == AttrType::Array || in->m_value.tag == AttrType::Object) {
        AttrChildren const& children = in->m_value.payload.children;
        for (std::uint64_t i = 0; i < children.count; ++i)
            orphanInput(children.items[i]);
    }
}

template <class T>
T* firstNamed(ds::Vector<T*> const& list, String const& name)
{
    for (T* item : list) {
        if (item->name().compareNoCase(name) == 0)
            return item;
    }
    return nullptr;
}

} // namespace

// ---- Construction and destruction ----------------------------------------------------------

Node::Node()
{
    construct();
}

Node::Node(interfaces::IScene* scene, String type, String name) : m_globalScene(scene), m_type(type), m_name(name)
{
    construct();
}

void Node::construct()
{
    m_refCount.store(1, std::memory_order_seq_cst);
    s_instCount.fetch_add(1, std::memory_order_seq_cst);
}

void Node::resetCloud() noexcept
{
    std::free(m_cloud.ptr);
    m_cloud = BufRefT<math::Pos3f>();
    m_cloudHash = 0;
    m_cloudFraction = 1.0;
    m_cloudMaximum = -1;
}

namespace {

// The nodes waiting to be deleted on this thread while one is being deleted;
// null when none is.
thread_local std::vector<Node*>* t_waitingNodes = nullptr;

} // namespace

// A node that goes releases the nodes its inputs refer to, and the last of
// those references takes that node with it, which releases the next: a
// chain of references would be deleted as deep on the stack as it is long
// (100,000 nodes overflow it). So a node whose end comes while another is
// being deleted waits in a list, and the outermost deletion empties it.
// Every node is still gone when the call that released the first returns.
void Node::destroy(Node* node) noexcept
{
    if (t_waitingNodes) {
        try {
            t_waitingNodes->push_back(node);
            return;
        } catch (std::bad_alloc const&) {
            delete node; // no room to wait: deleted inside the other, as before
            return;
        }
    }
    std::vector<Node*> waiting;
    t_waitingNodes = &waiting;
    delete node;
    while (!waiting.empty()) {
        Node* const next = waiting.back();
        waiting.pop_back();
        delete next;
    }
    t_waitingNodes = nullptr;
}

Node::~Node()
{
    // From here on nobody hears of this node.
    m_quiet = true;
    {
        std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
        m_observers.clear();
    }

    if (m_nodeFreeProc)
        m_nodeFreeProc(this, &m_data);
    if (m_data)
        logError("MEMORY LEAK: user data not freed for node '%s'.", m_name.buf());

    // Inputs and outputs held elsewhere outlive the node without reaching it.
    for (interfaces::IInput* input : m_inputs)
        orphanInput(input);
    for (interfaces::IOutput* output : m_outputs)
        orphanOutput(output);
    for (interfaces::IInput* input : m_inputs)
        input->disconnect();

    ds::Vector<interfaces::IInput*> inputs;
    ds::Vector<interfaces::IOutput*> outputs;
    inputs.swap(m_inputs);
    outputs.swap(m_outputs);
    for (interfaces::IInput* input : inputs)
        input->decRef();
    for (interfaces::IOutput* output : outputs)
        output->decRef();

    if (m_layout)
        m_layout->decRef();
    m_layout = nullptr;
    resetCloud();
    m_globalScene = nullptr;
    m_localScene = nullptr;
    s_instCount.fetch_sub(1, std::memory_order_seq_cst);
}

// ---- Scenes and layout ---------------------------------------------------------------------

interfaces::IScene* Node::scene(bool local) const
{
    return local && m_localScene ? m_localScene : m_globalScene;
}

void Node::setLayout(interfaces::ILayout* layout)
{
    if (layout)
        layout->incRef();
    if (m_layout)
        m_layout->decRef();
    m_layout = layout;
}

// ---- Input look-up ---------------------------------------------------------------------------

interfaces::IInput* Node::findInputByName(String name) const
{
    if (interfaces::IInput* input = firstNamed(m_inputs, name))
        return input;
    logError("Input '%s' not found in '%s' node '%s'.", name.buf(), m_type.buf(), m_name.buf());
    return nullptr;
}

interfaces::IInput* Node::findInputByIndex(unsigned long long index) const
{
    if (index < m_inputs.size())
        return m_inputs[index];
    logError("Input index %llu out of range (%llu) for '%s' node '%s'.", index,
             static_cast<unsigned long long>(m_inputs.size()), m_type.buf(), m_name.buf());
    return nullptr;
}

bool Node::hasInputNamed(String name, AttrType type) const
{
    interfaces::IInput* input = firstNamed(m_inputs, name);
    return input && (type == AttrType::Null || input->type() == type);
}

bool Node::hasInputAt(unsigned long long index, AttrType type) const
{
    return index < m_inputs.size() && (type == AttrType::Null || m_inputs[index]->type() == type);
}

interfaces::IInput* Node::inputNamed(String name)
{
    if (interfaces::IInput* input = findInputByName(name))
        return input;
    return createInput(name, AttrType::Null);
}

interfaces::IInput* Node::inputAt(unsigned long long index) const
{
    return findInputByIndex(index);
}

interfaces::IInput* Node::meta() const
{
    return const_cast<Node*>(this)->createInput(String("_meta"), AttrType::Object);
}

interfaces::IInput* Node::metaNoCreate() const
{
    return hasInputNamed(String("_meta"), AttrType::Object) ? firstNamed(m_inputs, String("_meta")) : nullptr;
}

// ---- Input creation --------------------------------------------------------------------------

interfaces::IInput* Node::checkExistingInput(String name, AttrType type, AttrType elementType, DataType dataType)
{
    interfaces::IInput* input = firstNamed(m_inputs, name);
    if (!input)
        return nullptr;
    if (type == AttrType::Buffer) {
        if (!input->isBuffer(dataType))
            logWarning("Cannot re-create %s input %s as %s[].", input->typeString().buf(), input->path().buf(),
                       dataTypeName(dataType));
        return input;
    }
    if (type == AttrType::Array) {
        if (!input->isArray(elementType))
            logWarning("Cannot re-create %s input %s as %s[].", input->typeString().buf(), input->path().buf(),
                       attrTypeName(elementType));
        return input;
    }
    if (input->type() != type)
        logWarning("Cannot re-create %s input %s as %s.", input->typeString().buf(), input->path().buf(),
                   attrTypeName(type));
    return input;
}

interfaces::IInput* Node::createInput(String name, AttrType type)
{
    if (!checkAttrName(name, "Input", this))
        return nullptr;
    if (interfaces::IInput* existing = checkExistingInput(name, type, AttrType::Null, DataType::Null))
        return existing;
    auto* input = new Input(this, nullptr, name, type, AttrType::Null);
    m_dirty = true;
    m_inputs.push_back(input); // the creation reference is the node's
    onInputAdded(input);
    return input;
}

interfaces::IInput* Node::createArray(String name, AttrType elementType)
{
    if (!checkAttrName(name, "Input", this))
        return nullptr;
    if (interfaces::IInput* existing = checkExistingInput(name, AttrType::Array, elementType, DataType::Null))
        return existing;
    auto* input = new Input(this, nullptr, name, AttrType::Array, elementType);
    m_dirty = true;
    m_inputs.push_back(input);
    onInputAdded(input);
    return input;
}

// ---- Input removal ----------------------------------------------------------------------------

namespace {

// Drops the node's entries of the input, tells the scene and releases the
// node's reference, in that order, so the notification sees a live input.
bool dropInput(Node& node, interfaces::IInput* input)
{
    if (!input)
        return false;
    node.m_dirty = true;
    node.m_inputs.erase(input);
    node.onInputRemoved(input);
    input->decRef();
    return true;
}

} // namespace

bool Node::removeInputNamed(String name)
{
    return dropInput(*this, findInputByName(name));
}

bool Node::removeInputAt(unsigned long long index)
{
    return dropInput(*this, findInputByIndex(index));
}

bool Node::removeLastInput()
{
    if (m_inputs.empty())
        return false;
    return static_cast<interfaces::IInputContainer*>(this)->removeInputAt(m_inputs.size() - 1);
}

bool Node::clearInputs()
{
    while (!m_inputs.empty()) {
        if (!removeInputAt(0))
            break;
    }
    return m_inputs.empty();
}

// ---- Outputs ----------------------------------------------------------------------------------

interfaces::IOutput* Node::findOutputByName(String name) const
{
    if (interfaces::IOutput* output = firstNamed(m_outputs, name))
        return output;
    logError("Output '%s' not found in '%s' node '%s'.", name.buf(), m_type.buf(), m_name.buf());
    return nullptr;
}

interfaces::IOutput* Node::findOutputByIndex(unsigned long long index) const
{
    if (index < m_outputs.size())
        return m_outputs[index];
    logError("Output index %llu out of range (%llu) for '%s' node '%s'.", index,
             static_cast<unsigned long long>(m_outputs.size()), m_type.buf(), m_name.buf());
    return nullptr;
}

bool Node::hasOutputNamed(String name, AttrType type) const
{
    interfaces::IOutput* output = firstNamed(m_outputs, name);
    return output && (type == AttrType::Null || output->type() == type);
}

bool Node::hasOutputAt(unsigned long long index, AttrType type) const
{
    return index < m_outputs.size() && (type == AttrType::Null || m_outputs[index]->type() == type);
}

interfaces::IOutput* Node::outputNamed(String name) const
{
    return findOutputByName(name);
}

interfaces::IOutput* Node::outputAt(unsigned long long index) const
{
    return findOutputByIndex(index);
}

interfaces::IOutput* Node::checkExistingOutput(String name, AttrType type, DataType dataType)
{
    interfaces::IOutput* output = firstNamed(m_outputs, name);
    if (!output)
        return nullptr;
    if (type == AttrType::Buffer) {
        if (!output->isBuffer(dataType))
            logWarning("Cannot re-create %s output %s as %s[].", output->typeString().buf(), output->path().buf(),
                       dataTypeName(dataType));
        return output;
    }
    if (output->type() != type)
        logWarning("Cannot re-create %s output %s as %s.", output->typeString().buf(), output->path().buf(),
                   attrTypeName(type));
    return output;
}

namespace {

interfaces::IOutput* addOutput(Node& node, interfaces::IOutput* output)
{
    if (!output)
        return nullptr;
    node.m_dirty = true;
    node.m_outputs.push_back(output);
    node.onOutputAdded(output);
    return output;
}

} // namespace

interfaces::IOutput* Node::createOutput(String name, AttrType type)
{
    if (!checkAttrName(name, "Output", this))
        return nullptr;
    if (interfaces::IOutput* existing = checkExistingOutput(name, type, DataType::Null))
        return existing;
    switch (type) {
    case AttrType::Node:
    case AttrType::Buffer:
    case AttrType::Array:
    case AttrType::Object:
        logError("Cannot create output %s '%s' (type not supported for output).", name.buf(), attrTypeName(type));
        return nullptr;
    default: break;
    }
    return addOutput(*this, makeOutput(this, name, type));
}

interfaces::IOutput* Node::createOutput(String name, DataType dataType)
{
    if (!checkAttrName(name, "Output", this))
        return nullptr;
    if (interfaces::IOutput* existing = checkExistingOutput(name, AttrType::Buffer, dataType))
        return existing;
    return addOutput(*this, makeBufferOutput(this, name, dataType));
}

namespace {

bool dropOutput(Node& node, interfaces::IOutput* output)
{
    if (!output)
        return false;
    node.m_dirty = true;
    node.m_outputs.erase(output);
    node.onOutputRemoved(output);
    output->decRef();
    return true;
}

} // namespace

bool Node::removeOutputNamed(String name)
{
    return dropOutput(*this, findOutputByName(name));
}

bool Node::removeOutputAt(unsigned long long index)
{
    return dropOutput(*this, findOutputByIndex(index));
}

bool Node::removeLastOutput()
{
    if (m_outputs.empty())
        return false;
    return removeOutputAt(m_outputs.size() - 1);
}

bool Node::clearOutputs()
{
    while (!m_outputs.empty()) {
        if (!removeOutputAt(0))
            break;
    }
    return m_outputs.empty();
}

} // namespace tq::quelt_sdk::impl

extern "C" long long impl_nodeInstanceCount()
{
    return tq::quelt_sdk::impl::Node::s_instCount.load(std::memory_order_seq_cst);
}
