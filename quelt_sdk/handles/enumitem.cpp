/*
 * Forwards each read to the item the handle refers to, and answers with fixed values when there is
 * none; as -1 could also be an item's own number, isValid() is what tells the two apart.
 */
#include "quelt_sdk/handles/enumitem.h"

namespace tq::quelt_sdk {

EnumItem::~EnumItem() = default;

long long EnumItem::index() const
{
    return m_ptr ? m_ptr->index() : -1;
}

bool EnumItem::isValid() const
{
    return m_ptr && m_ptr->isValid();
}

long long EnumItem::intValue() const
{
    return m_ptr ? m_ptr->intValue() : -1;
}

double EnumItem::realValue() const
{
    return m_ptr ? m_ptr->realValue() : -1.0;
}

String EnumItem::strValue() const
{
    return m_ptr ? m_ptr->strValue() : String();
}

String EnumItem::label(String lang) const
{
    return m_ptr ? m_ptr->label(lang) : String();
}

String EnumItem::help(String lang) const
{
    return m_ptr ? m_ptr->help(lang) : String();
}

} // namespace tq::quelt_sdk
