/*
 * Forwards each question about a layout item to the interface object behind m_ptr, testing the
 * pointer first so that an empty handle answers a fixed value. Children come back as raw pointers
 * and are wrapped in new Layout handles, so a caller walks down the tree through handles alone.
 * Nothing is kept between calls: each answer is the item's state at that moment.
 */
#include "quelt_sdk/handles/quelt_scene_layout.h"

#include "quelt_sdk/handles/handle_vectors.h"

namespace tq::quelt_sdk {

Layout::~Layout() = default;

LayoutType Layout::type() const
{
    return m_ptr ? m_ptr->type() : LayoutType::Invalid;
}

String Layout::name() const
{
    return m_ptr ? m_ptr->name() : String();
}

String Layout::path() const
{
    return m_ptr ? m_ptr->path() : String();
}

String Layout::label(String lang) const
{
    return m_ptr ? m_ptr->label(lang) : String();
}

bool Layout::expand() const
{
    return m_ptr ? m_ptr->expand() : true;
}

AttrType Layout::attrType() const
{
    return m_ptr ? m_ptr->attrType() : AttrType::Null;
}

AttrType Layout::arrayType() const
{
    return m_ptr ? m_ptr->arrayType() : AttrType::Null;
}

unsigned long long Layout::layoutCount() const
{
    return m_ptr ? m_ptr->layoutCount() : 0;
}

// The index is passed on unchecked: with three children 0 to 2 are valid and 3 is already past the
// end.
Layout Layout::layout(unsigned long long index) const
{
    return m_ptr ? Layout(m_ptr->layout(index)) : Layout();
}

Layout Layout::operator[](unsigned long long index) const
{
    return m_ptr ? Layout(m_ptr->layout(index)) : Layout();
}

// On an empty handle the loop test stops at m_ptr, before any count is read, and the vector stays
// empty.
LayoutVector Layout::layouts() const
{
    LayoutVector result;
    // The count is asked on every step: the item itself does not check the
    // index, so the walk must never pass the current end.
    for (unsigned long long i = 0; m_ptr && i < m_ptr->layoutCount(); ++i)
        result.push_back(Layout(m_ptr->layout(i)));
    return result;
}

bool Layout::isInvalid() const
{
    return m_ptr && m_ptr->isInvalid();
}

bool Layout::isLayout() const
{
    return m_ptr && m_ptr->isLayout();
}

bool Layout::isHeader() const
{
    return m_ptr && m_ptr->isHeader();
}

bool Layout::isInput() const
{
    return m_ptr && m_ptr->isInput();
}

bool Layout::isObject() const
{
    return m_ptr && m_ptr->isObject();
}

bool Layout::isObjectArray() const
{
    return m_ptr && m_ptr->isObjectArray();
}

bool Layout::isSeparator() const
{
    return m_ptr && m_ptr->isSeparator();
}

} // namespace tq::quelt_sdk
