// Making a batch's links at once and undoing the ones its cycle check
// refuses.

#include "quelt_sdk/model/link_batch.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/link_cycles.h"
#include "quelt_sdk/model/output.h"

namespace tq::quelt_sdk::impl {

namespace {

template <class T>
T* held(T* object)
{
    if (object)
        object->incRef();
    return object;
}

// Clearing the pointer makes a second call on it do nothing.
template <class T>
void letGo(T*& object)
{
    if (object)
        object->decRef();
    object = nullptr;
}

interfaces::INode* referencedNode(Input const& input)
{
    return input.m_value.tag == AttrType::Node ? input.m_value.payload.node : nullptr;
}

} // namespace

// The order matters: finish may still undo links through the pointers whose references release
// gives up.
LinkBatch::~LinkBatch()
{
    finish();
    release();
}

bool LinkBatch::connect(interfaces::IInput* input, interfaces::IOutput* output)
{
    // After finish, or for an input of another implementation, the input's own operation runs and
    // the batch records nothing.
    Input* in = input && !m_finished ? internalInput(input) : nullptr;
    if (!in)
        return input && input->connect(output);
    interfaces::IOutput* const before = in->m_output;
    // Not the same link: the input had another, or none.
    bool const fresh = output && before != output;
    Link link;
    // References are taken before the call, since replacing the link could drop the last other one
    // to the earlier output. Clearing a link or repeating the present one is not recorded, so the
    // check cannot undo a link that was there before.
    if (fresh) {
        link.input = held(in);
        link.priorOutput = held(before);
    }
    bool const made = in->connect(output, Input::CycleCheck::Deferred);
    // The input is looked at again, so a link is recorded only when the input really holds this
    // output.
    if (fresh && made && in->m_output == output) {
        link.output = held(output);
        m_links.push_back(link);
        ++m_figures.links;
    } else if (fresh) {
        letGo(link.input);
        letGo(link.priorOutput);
    }
    return made;
}

// Works as connect does, but fills node and priorNode. A recorded link thus has either output or
// node set, and finish and undo tell the two kinds apart by that.
bool LinkBatch::setNode(interfaces::IInput* input, interfaces::INode* node)
{
    Input* in = input && !m_finished ? internalInput(input) : nullptr;
    if (!in)
        return input && input->setNode(node);
    interfaces::INode* const before = referencedNode(*in);
    bool const fresh = node && before != node;
    Link link;
    if (fresh) {
        link.input = held(in);
        link.priorNode = held(before);
    }
    bool const made = in->setNode(node, Input::CycleCheck::Deferred);
    if (fresh && made && referencedNode(*in) == node) {
        link.node = held(node);
        m_links.push_back(link);
        ++m_figures.links;
    } else if (fresh) {
        letGo(link.input);
        letGo(link.priorNode);
    }
    return made;
}

std::vector<LinkBatch::Refused> LinkBatch::finish(std::uint64_t budget)
{
    std::vector<Refused> out;
    if (m_finished)
        return out;
    // Set before the check, so that the destructor's call returns at once and later links take the
    // input's own path.
    m_finished = true;
    std::vector<PendingLink> pending;
    pending.reserve(m_links.size());
    // Pending links keep the order of m_links, so the indices in the verdict are also indices into
    // m_links.
    for (Link const& link : m_links)
        pending.push_back(PendingLink{link.input, link.node != nullptr});
    CycleVerdict const verdict = judgeLinks(pending, budget);
    m_figures.steps = verdict.steps;
    undo(verdict.refused, verdict.unchecked, verdict.uncheckedNodes);

    // Merges two ascending lists, which judgeLinks has sorted, back into the order of making:
    // refused 1, 4 and unchecked 2 give 1, 2, 4. The size tests come first so that neither list is
    // read past its end.
    std::size_t r = 0;
    std::size_t u = 0;
    while (r < verdict.refused.size() || u < verdict.unchecked.size()) {
        bool const takeRefused = u == verdict.unchecked.size() ||
                                 (r < verdict.refused.size() && verdict.refused[r] < verdict.unchecked[u]);
        Link const& link = m_links[takeRefused ? verdict.refused[r++] : verdict.unchecked[u++]];
        out.push_back(Refused{link.input, link.output, link.node});
    }
    // Counts the unchecked links too, since they are undone as well.
    m_figures.refused = out.size();
    return out;
}

void LinkBatch::undo(std::vector<std::uint32_t> const& refused, std::vector<std::uint32_t> const& unchecked,
                     std::uint64_t uncheckedNodes)
{
    // Every refused link goes before any input gets back what it had, so
    // that what it had is checked against the links that stay.
    auto cut = [&](Link const& link) {
        if (link.output)
            link.input->disconnect();
        else
            link.input->setNode(nullptr);
    };
    for (std::uint32_t i : refused) {
        Link const& link = m_links[i];
        cut(link);
        if (link.output)
            reportConnectionCycle(link.input->path(), link.output->path());
        else
            reportReferenceCycle(link.node->name(), link.input->path());
    }
    // Unchecked links are cut without a message each; one error below gives their number and names
    // the first.
    for (std::uint32_t i : unchecked)
        cut(m_links[i]);
    if (!unchecked.empty()) {
        Link const& first = m_links[unchecked.front()];
        logError("Too many cycles among %llu connected nodes to check: %llu of their connections and node "
                 "references are not made, the first '%s' to '%s'.",
                 static_cast<unsigned long long>(uncheckedNodes), static_cast<unsigned long long>(unchecked.size()),
                 first.input->path().buf(), (first.output ? first.output->path() : first.node->name()).buf());
    }
    // These calls do not defer the cycle check, so an earlier link that would now close a cycle
    // can be refused in turn. An input that had nothing before stays empty.
    auto restore = [&](Link const& link) {
        if (link.priorOutput)
            link.input->connect(link.priorOutput);
        else if (link.priorNode)
            link.input->setNode(link.priorNode);
    };
    // Links are put back one at a time, so each one restored counts when the next is checked.
    for (std::uint32_t i : refused)
        restore(m_links[i]);
    for (std::uint32_t i : unchecked)
        restore(m_links[i]);
}

// Ends the lifetime promised for the pointers that finish listed, so it runs only from the
// destructor.
void LinkBatch::release()
{
    for (Link& link : m_links) {
        letGo(link.input);
        letGo(link.output);
        letGo(link.node);
        letGo(link.priorOutput);
        letGo(link.priorNode);
    }
    m_links.clear();
}

} // namespace tq::quelt_sdk::impl
