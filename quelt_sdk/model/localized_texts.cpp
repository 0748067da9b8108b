/*
 * Reads go through one static empty map until edit() creates a table or detaches from a shared
 * one.
 */
#include "quelt_sdk/model/localized_texts.h"

namespace tq::quelt_sdk::impl {

LocalizedTexts::Map const& LocalizedTexts::map() const noexcept
{
    static Map const s_empty;
    return m_table ? m_table.get()->map : s_empty;
}

LocalizedTexts::Map& LocalizedTexts::edit()
{
    if (!m_table) {
        m_table = RefersTo<Table>(new Table());
    } else if (shared()) {
        auto* own = new Table();
        // Copied before m_table is reassigned, which gives up this object's hold on the old table.
        own->map = m_table.get()->map;
        m_table = RefersTo<Table>(own);
    }
    return m_table.get()->map;
}

bool LocalizedTexts::shared() const noexcept
{
    // A count of 1 is this object's own reference.
    return m_table && m_table.get()->refCount() > 1;
}

} // namespace tq::quelt_sdk::impl
