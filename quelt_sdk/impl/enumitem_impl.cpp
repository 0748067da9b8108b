#include "quelt_sdk/impl/enumitem_impl.h"

#include "core/tq_os.h"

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
