#pragma once

// Texts by language (labels, help) of a node type, an attribute or an enum
// choice. Copies share one table until one of them is changed: every new
// scene copies the metadata of all its node types, and almost none of it is
// ever edited there, so a copy costs one counted reference instead of a
// table. A change through one copy never shows through another.
//
// A table is changed in place only while it has one owner; a reader on
// another thread never sees a shared table change. Copying or changing one
// object from two threads at once is a race, as with any value.

#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_refcounted.h"
#include "core/system/tq_os.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

class LocalizedTexts {
public:
    using Map = os::LanguageTexts;

    LocalizedTexts() noexcept = default;

    // The texts; an empty table when none was ever set.
    Map const& map() const noexcept;
    operator Map const&() const noexcept { return map(); }

    Map::Node const* findNode(String const& lang) const noexcept { return map().findNode(lang); }
    // The text of the language; the empty text when it has none.
    String const& at(String const& lang) const noexcept { return map().at(lang); }
    ds::Vector<String> keys() const { return map().keys(); }
    void set(String const& lang, String const& text) { edit().set(lang, text); }
    // The table for changing, this copy's alone: made when there is none,
    // copied first when other copies share it.
    Map& edit();

    // Whether another copy holds the same table.
    bool shared() const noexcept;

private:
    class Table final : public RefCounted {
    public:
        Map map;
    };
    RefersTo<Table> m_table;
};

} // namespace tq::quelt_sdk::impl
