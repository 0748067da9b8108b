/*
 * Both texts come from os::localizedItem for the asked language; only the label is then put into
 * sentence case.
 */
#include "quelt_sdk/model/enumitem_impl.h"

#include "core/system/tq_os.h"

namespace tq::quelt_sdk::impl {

String EnumItem::label(String lang) const
{
    return os::localizedItem(m_labels, lang).sentenceCased(true);
}

String EnumItem::help(String lang) const
{
    return os::localizedItem(m_helps, lang);
}

} // namespace tq::quelt_sdk::impl
