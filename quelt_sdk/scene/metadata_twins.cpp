/*
 * Walks a node's inputs and outputs and swaps their metadata for copies looked up by source
 * pointer, so a repeated source gets the same copy. The map stores raw pointers and owns one
 * reference for each, taken when an entry is filed and given back in clear(). Adopt a node once: a
 * second pass would take the twins for sources and copy them again.
 */
#include "quelt_sdk/scene/metadata_twins.h"

#include "quelt_sdk/model/attrinfo.h"

namespace tq::quelt_sdk::impl {

using interfaces::IAttrInfo;
using interfaces::IInput;

MetadataTwins::~MetadataTwins()
{
    clear();
}

void MetadataTwins::clear()
{
    for (auto const& entry : m_twins)
        entry.second->decRef();
    m_twins.clear();
}

void MetadataTwins::adopt(interfaces::INode* node)
{
    for (unsigned long long i = 0, n = node->inputCount(); i < n; ++i)
        adoptInput(node->inputAt(i));
    for (unsigned long long i = 0, n = node->outputCount(); i < n; ++i) {
        interfaces::IOutput* output = node->outputAt(i);
        if (IAttrInfo* info = output ? output->info() : nullptr)
            output->setInfo(twinOf(info));
    }
}

void MetadataTwins::adoptInput(IInput* input)
{
    if (!input)
        return;
    if (IAttrInfo* info = input->info())
        input->setInfo(twinOf(info));
    for (unsigned long long i = 0, n = input->inputCount(); i < n; ++i)
        adoptInput(input->inputAt(i));
}

IAttrInfo* MetadataTwins::twinOf(IAttrInfo* source)
{
    if (IAttrInfo* twin = find(source))
        return twin;
    auto const* internal = dynamic_cast<AttrInfo const*>(source);
    // Returned without being filed, so find() still answers null for it.
    if (!internal)
        return source;
    AttrInfo* twin = internal->copy();
    twin->incRef();
    m_twins.emplace(source, twin);
    return twin;
}

IAttrInfo* MetadataTwins::find(IAttrInfo const* source) const
{
    auto const found = m_twins.find(source);
    return found == m_twins.end() ? nullptr : found->second;
}

void MetadataTwins::add(IAttrInfo const* source, IAttrInfo* twin)
{
    // For a source already filed, emplace would not store the second twin, and the reference taken
    // for it would never be given back.
    if (!twin || find(source))
        return;
    twin->incRef();
    m_twins.emplace(source, twin);
}

} // namespace tq::quelt_sdk::impl
