// What a node is and how it relates to others: type and bases, name, display
// name, labels and help, the content hash, the nodes it depends on, cloning
// into a scene and its text form. The dirty state and the dependency
// iterator answer through the scene and sit with it (scene/node_dirty.cpp).

#include "quelt_sdk/model/node.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"
#include "core/text/tq_stringio.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node_hash_memo.h"
#include "quelt_sdk/model/node_writer.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/interfaces/layout.h"
#include "quelt_sdk/interfaces/scene.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace tq::quelt_sdk::impl {

// ---- Type and identity -------------------------------------------------------------------------

String Node::type() const
{
    return m_type;
}

StringVector Node::bases() const
{
    return m_bases;
}

bool Node::isAbstract() const
{
    return m_abstract;
}

bool Node::isInternal() const
{
    return m_internal;
}

String Node::typeDesc() const
{
    if (m_bases.empty())
        return m_type;
    return m_type + " [" + m_bases.join(String(", ")) + "]";
}

// The type itself must match exactly; base names are compared ignoring case.
bool Node::isTypeOf(String type) const
{
    return m_type == type || m_bases.contains(type, true);
}

bool Node::isTypeOfAny(StringVector types) const
{
    for (String const& type : types) {
        if (isTypeOf(type))
            return true;
    }
    return false;
}

String Node::id() const
{
    return m_name;
}

String Node::name() const
{
    return m_name;
}

// ---- Names and texts -----------------------------------------------------------------------------

String Node::displayName() const
{
    if (hasInputNamed(String("name"), AttrType::String)) {
        String value;
        interfaces::IInput* input = const_cast<Node*>(this)->inputNamed(String("name"));
        if (input && input->getString(value, true, nullptr)) {
            String const trimmed = value.trim(true, true);
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    if (isTypeOf(String("path"))) {
        tq::Path const path(asPath(), false);
        if (!path.file(false).isEmpty())
            return path.file(true);
    }
    return m_name;
}

bool Node::setDisplayName(String name)
{
    interfaces::IInput* input = findInputByName(String("name"));
    return input && input->setString(name);
}

String Node::asPath() const
{
    if (!isPath()) {
        logError("Cannot read node '%s' as a path.", m_name.buf());
        return String();
    }
    String parts[3];
    char const* const names[3] = {"dir", "file", "ext"};
    for (int i = 0; i < 3; ++i) {
        interfaces::IInput* input = const_cast<Node*>(this)->inputNamed(String(names[i]));
        if (!input || !input->getString(parts[i], true, nullptr))
            return String();
    }
    if (parts[1].isEmpty())
        return String();
    String ext = parts[2];
    if (!ext.isEmpty() && !ext.startsWith(String(".")))
        ext = String(".") + ext;
    return tq::Path::join(parts[0], parts[1] + ext);
}

String Node::label(String lang) const
{
    String const text = os::localizedItem(m_labels, lang);
    return (text.isEmpty() ? displayName() : text).titleCased(true);
}

String Node::help(String lang) const
{
    return os::localizedItem(m_helps, lang);
}

// ---- Scene operations on this node -----------------------------------------------------------------

interfaces::INode* Node::convertTo(String type)
{
    return m_globalScene ? m_globalScene->convertNode(this, type) : nullptr;
}

interfaces::INode* Node::clone(bool deep)
{
    return m_globalScene ? m_globalScene->cloneNode(this, deep, true) : nullptr;
}

// ---- Hash ------------------------------------------------------------------------------------------

unsigned long long Node::hash(StringVector skip) const
{
    NodeHashMemo const memo;
    unsigned long long const listHash = skip.hash();
    if (unsigned long long const* known = NodeHashMemo::find(this, listHash))
        return *known;
    unsigned long long const h = hashOfValues(skip);
    NodeHashMemo::keep(this, listHash, h);
    return h;
}

unsigned long long Node::hashOfValues(StringVector const& skip) const
{
    if (isTypeOfAny(skip))
        return 0;
    unsigned long long h = skip.contains(String("name"), true) ? m_type.hash() : m_name.hash();
    bool const isPathType = isTypeOf(String("path"));
    for (interfaces::IInput* input : m_inputs) {
        // Where a file sits does not change what it holds.
        if (isPathType && input->name() == "dir")
            continue;
        if (unsigned long long const x = input->hash(skip))
            h = hashCombine(h, x);
    }
    return h;
}

// ---- Dependencies ------------------------------------------------------------------------------------

namespace {

// One pending step of the dependency walk: a node to list (and, when
// downstream, to follow through its outputs) or an input to look into.
struct DepStep {
    interfaces::INode* node = nullptr;
    interfaces::IInput* input = nullptr;
    bool downstream = false;
};

} // namespace

// Depth first and pre-order: a node comes before what it depends on, each
// node once; a cycle ends at a node already listed. The walk keeps its own
// stack, since a scene file can chain nodes deeper than any thread's stack
// could recurse: each step's successors are pushed last first, so they are
// taken in the order a recursive walk would visit them.
void collectDependencies(interfaces::INode const* node, ds::Vector<interfaces::INode*>& deps, bool downstream)
{
    std::unordered_set<interfaces::INode*> listed(deps.begin(), deps.end());
    std::vector<DepStep> stack;
    stack.push_back(DepStep{const_cast<interfaces::INode*>(node), nullptr, downstream});
    std::vector<DepStep> next;
    while (!stack.empty()) {
        DepStep const step = stack.back();
        stack.pop_back();
        next.clear();
        if (interfaces::IInput* input = step.input) {
            AttrType const type = input->type();
            if (type == AttrType::Array || type == AttrType::Object) {
                unsigned long long const count = input->inputCount();
                for (unsigned long long i = 0; i < count; ++i)
                    if (interfaces::IInput* child = input->inputAt(i))
                        next.push_back(DepStep{nullptr, child, false});
            } else if (type == AttrType::Node) {
                interfaces::INode* referenced = nullptr;
                if (input->getNode(referenced, false, nullptr) && referenced)
                    next.push_back(DepStep{referenced, nullptr, false});
            }
            if (interfaces::IOutput* output = input->output())
                next.push_back(DepStep{output->node(), nullptr, false});
        } else {
            interfaces::INode* const n = step.node;
            if (!n || !listed.insert(n).second)
                continue;
            deps.push_back(n);
            unsigned long long const inputs = n->inputCount();
            for (unsigned long long i = 0; i < inputs; ++i)
                if (interfaces::IInput* input = n->inputAt(i))
                    next.push_back(DepStep{nullptr, input, false});
            if (step.downstream) {
                unsigned long long const outputs = n->outputCount();
                for (unsigned long long o = 0; o < outputs; ++o) {
                    interfaces::IOutput* output = n->outputAt(o);
                    unsigned long long const fed = output ? output->inputCount() : 0;
                    for (unsigned long long i = 0; i < fed; ++i)
                        if (interfaces::IInput* input = output->inputAt(i))
                            next.push_back(DepStep{input->node(), nullptr, true});
                }
            }
        }
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
}

// ---- Cloning -----------------------------------------------------------------------------------------

Node* Node::clone(interfaces::IScene* scene, String name, LinkBatch* links) const
{
    auto* copy = new Node();
    copy->m_globalScene = scene;
    copy->m_localScene = nullptr;
    copy->m_name = name;

    copy->m_type = m_type;
    copy->m_bases = m_bases;
    copy->m_abstract = m_abstract;
    copy->m_internal = m_internal;
    copy->m_labels = m_labels;
    copy->m_helps = m_helps;
    copy->m_dirty = m_dirty;
    copy->m_modifying = m_modifying;
    copy->m_libInfo = m_libInfo;
    copy->m_nodeInitProc = m_nodeInitProc;
    copy->m_nodePrepProc = m_nodePrepProc;
    copy->m_nodeEvalProc = m_nodeEvalProc;
    copy->m_nodeDirectProc = m_nodeDirectProc;
    copy->m_nodeModifyProc = m_nodeModifyProc;
    copy->m_nodeFreeProc = m_nodeFreeProc;
    copy->m_nodeChangedProc = m_nodeChangedProc;
    copy->m_svgIcon = m_svgIcon;

    // Nobody hears of the copy while it is filled.
    copy->m_quiet = true;
    copy->setLayout(m_layout);

    for (interfaces::IInput* input : m_inputs)
        copy->m_inputs.push_back(static_cast<Input*>(input)->clone(copy, nullptr, links));
    for (interfaces::IInput* input : copy->m_inputs)
        static_cast<Input*>(input)->postClone(false, links);
    for (interfaces::IOutput* output : m_outputs) {
        if (Output const* out = internalOutput(output))
            copy->m_outputs.push_back(out->clone(copy));
    }
    for (interfaces::IOutput* output : copy->m_outputs)
        static_cast<Output*>(output)->postClone();

    copy->m_cloudHash = m_cloudHash;
    copy->m_cloudFraction = m_cloudFraction;
    copy->m_cloudMaximum = m_cloudMaximum;
    if (m_cloud.ptr && m_cloud.count) {
        std::size_t const bytes = m_cloud.count * sizeof(math::Pos3f);
        if (void* points = std::malloc(bytes + 32)) {
            std::memcpy(points, m_cloud.ptr, bytes);
            copy->m_cloud = m_cloud;
            copy->m_cloud.ptr = points;
        }
    }

    copy->nodeInit();
    copy->m_quiet = m_quiet;
    return copy;
}

// ---- Text form ------------------------------------------------------------------------------------------

String Node::serialize(bool withDeps, bool withDefaults) const
{
    // The writer takes its two flags the other way round.
    StringIO out;
    impl::serialize(this, out, withDefaults, withDeps);
    return String(out.buf(), out.len());
}

} // namespace tq::quelt_sdk::impl
