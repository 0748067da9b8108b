// The input's side of connections and its disabled connection: a connected
// input can park its link on its "_od" meta input, out of evaluation, and
// take it back later; connecting or disconnecting a parked input first takes
// the link back, so that it is replaced or dropped like a live one.

#include "quelt_sdk/model/input.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"

namespace tq::quelt_sdk::impl {

namespace {

// Keeps an input alive while one of its operations runs: releasing its link
// may release the last reference to it.
class KeepAlive {
public:
    explicit KeepAlive(Input* input) noexcept : m_input(input) { m_input->incRef(); }
    ~KeepAlive() { m_input->decRef(); }
    KeepAlive(KeepAlive const&) = delete;
    KeepAlive& operator=(KeepAlive const&) = delete;

private:
    Input* m_input;
};

class DisablingMark {
public:
    explicit DisablingMark(Input& input) noexcept : m_input(input) { m_input.m_disabling = true; }
    ~DisablingMark() { m_input.m_disabling = false; }
    DisablingMark(DisablingMark const&) = delete;
    DisablingMark& operator=(DisablingMark const&) = delete;

private:
    Input& m_input;
};

bool disableable(AttrType type) noexcept
{
    switch (type) {
    case AttrType::Null:
    case AttrType::Node:
    case AttrType::Buffer:
    case AttrType::Array:
    case AttrType::Object: return false;
    default: return true;
    }
}

quelt_sdk::Scene sceneOf(Input const& input)
{
    return quelt_sdk::Scene(input.m_node ? input.m_node->scene(false) : nullptr);
}

using UndoScope = quelt_sdk::Scene::UndoScope;

// The "_od" meta input of the input, with the input's own type: made when
// asked to, else only looked up.
Input* disabledOutputMeta(Input& input, bool create)
{
    if (!disableable(input.m_value.tag))
        return nullptr;
    String const entry(input.m_disabledOutputEntry);
    interfaces::IInput* meta = create ? input.meta(entry, input.m_value.tag)
                                      : input.metaNoCreate(entry, input.m_value.tag);
    return internalInput(meta);
}

Input* disabledOutputMeta(Input const& input)
{
    return disabledOutputMeta(const_cast<Input&>(input), false);
}

// A parked link is taken back before the input's link changes, in one undo
// group with that change.
void disableOutputPreConnect(Input& input, UndoScope& scope)
{
    if (input.m_disabling)
        return;
    Input* meta = disabledOutputMeta(input);
    if (!meta || !meta->m_output)
        return;
    interfaces::IOutput* parked = meta->m_output;
    interfaces::INode* parkedNode = parked->node();
    String const nodeName = parkedNode ? parkedNode->displayName() : String("output");
    String const label = parked->label(String("auto"));
    scope = UndoScope(sceneOf(input), String::format("Connect %s : %s", nodeName.buf(), label.buf()),
                      String::format("Disconnect %s : %s", nodeName.buf(), label.buf()));
    input.disableOutput(false);
}

// The child of the container, at any depth, whose "_od" meta input is `meta`.
interfaces::IInput* findDisabledInput(interfaces::IInputContainer const* container, Input const* meta)
{
    if (!container || !meta)
        return nullptr;
    unsigned long long const count = container->inputCount();
    for (unsigned long long i = 0; i < count; ++i) {
        interfaces::IInput* child = container->inputAt(i);
        Input* in = internalInput(child);
        if (!in)
            continue;
        if (disabledOutputMeta(*in) == meta)
            return child;
        if (in->m_value.tag == AttrType::Array || in->m_value.tag == AttrType::Object) {
            if (interfaces::IInput* found = findDisabledInput(in, meta))
                return found;
        }
    }
    return nullptr;
}

} // namespace

// ---- Connecting -------------------------------------------------------------------------------

bool Input::canConnect(interfaces::IOutput* output) const
{
    return connectionAllowed(this, output);
}

bool Input::connect(interfaces::IOutput* output)
{
    return connect(output, CycleCheck::Now);
}

bool Input::connect(interfaces::IOutput* output, CycleCheck check)
{
    KeepAlive const alive(this);
    UndoScope scope;
    disableOutputPreConnect(*this, scope);
    if (m_output == output)
        return true;
    if (!output) {
        disconnect();
        return true;
    }
    interfaces::INode* outputNode = output->node();
    if (!m_node || !outputNode || m_node == outputNode)
        return false;
    if (output->connectedTo(this))
        return true;
    if (m_node->scene(false) != outputNode->scene(false)) {
        logError("Cannot connect %s '%s' to %s '%s', they are in different scenes.", attrTypeName(m_value.tag),
                 m_path.buf(), attrTypeName(output->type()), output->path().buf());
        return false;
    }
    // An ad hoc input takes the type of what feeds it, and keeps it.
    if (m_value.tag == AttrType::Null) {
        m_value.free();
        m_value = AttrData::of(output->type());
        initDefault();
    }
    if (!connectionTypesMatch(output->type(), m_value.tag)) {
        logError("Cannot connect %s '%s' to %s '%s', they have incompatible types.", attrTypeName(m_value.tag),
                 m_path.buf(), attrTypeName(output->type()), output->path().buf());
        return false;
    }
    if (check == CycleCheck::Now && !canConnect(output)) {
        reportConnectionCycle(m_path, output->path());
        return false;
    }
    Output* out = internalOutput(output);
    if (!out)
        return false;
    linkInput(this, out);
    return true;
}

void Input::disconnect()
{
    KeepAlive const alive(this);
    UndoScope scope;
    disableOutputPreConnect(*this, scope);
    if (interfaces::IOutput* output = m_output) {
        m_output = nullptr;
        output->disconnect(this);
        if (m_node)
            m_node->setDirty(true);
    }
}

bool Input::connected() const
{
    return m_output != nullptr;
}

interfaces::IOutput* Input::output() const
{
    return m_output;
}

// ---- Disabled connections ------------------------------------------------------------------------

bool Input::canDisableOutput() const
{
    return disableable(m_value.tag);
}

bool Input::outputDisabled() const
{
    Input const* meta = disabledOutputMeta(*this);
    return meta && meta->m_output;
}

interfaces::IOutput* Input::disabledOutput() const
{
    Input const* meta = disabledOutputMeta(*this);
    return meta ? meta->m_output : nullptr;
}

bool Input::isDisabledOutputMeta() const
{
    return m_isMeta && m_path.endsWith(String(".") + m_disabledOutputEntry);
}

interfaces::IInput* Input::disabledInput() const
{
    if (!m_node || !isDisabledOutputMeta())
        return nullptr;
    return findDisabledInput(m_node, this);
}

bool Input::disableOutput(bool disable)
{
    if (m_disabling || !disableable(m_value.tag))
        return false;
    KeepAlive const alive(this);
    if (m_node)
        m_node->setDirty(true);
    interfaces::IOutput* current = m_output;
    Input* meta = disabledOutputMeta(*this);
    interfaces::IOutput* parked = meta ? meta->m_output : nullptr;
    DisablingMark const mark(*this);

    if (!current && !parked)
        return false;
    if (current && parked) {
        (disable ? current : parked)->disconnect(this);
        return true;
    }
    String const label = this->label(String("auto"));
    if (current) {
        if (!disable)
            return false;
        UndoScope const scope(sceneOf(*this), String::format("%s : %s Eval", label.buf(), "Enable"),
                              String::format("%s : %s Eval", label.buf(), "Disable"));
        if (Input* od = disabledOutputMeta(*this, true))
            od->connect(current);
        disconnect();
        return true;
    }
    if (disable)
        return false;
    UndoScope const scope(sceneOf(*this), String::format("%s : %s Eval", label.buf(), "Disable"),
                          String::format("%s : %s Eval", label.buf(), "Enable"));
    // A refused reconnection drops the parked link all the same.
    connect(parked);
    meta->disconnect();
    return true;
}

} // namespace tq::quelt_sdk::impl
