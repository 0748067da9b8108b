#pragma once

// One item of a node type's layout tree: the order and grouping in which a
// user interface or a reference page presents the type's inputs. The
// definition reader builds one tree per type and hands its root to the
// prototype node; afterwards the tree is only read (a header's expand flag is
// set by the reader right after the header is added).
//
// Ownership: a parent holds one reference to each child. A new item made by
// createItem and the add operations carries one reference, which the add
// operations give to the parent; the root from createLayout starts at 0, so
// its first owner's reference is the only one.

#include "core/containers/tq_hashmap.h"
#include "core/system/tq_os.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/layout.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

using LabelMap = os::LanguageTexts;

class Layout final : public interfaces::ILayout {
public:
    Layout(Layout const&) = delete;
    Layout& operator=(Layout const&) = delete;

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    std::uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // ---- ILayout ---------------------------------------------------------------------
    LayoutType type() const override { return m_type; }
    String name() const override { return m_name; }
    String path() const override { return m_path; }
    String label(String lang) const override;
    bool expand() const override { return m_expand; }
    AttrType attrType() const override { return m_attrType; }
    AttrType arrayType() const override { return m_arrayType; }
    unsigned long long layoutCount() const override { return m_layouts.size(); }
    // Null at or beyond layoutCount().
    interfaces::ILayout* layout(unsigned long long index) const override;
    bool isInvalid() const override { return m_type == LayoutType::Invalid; }
    bool isLayout() const override { return m_type == LayoutType::Layout; }
    bool isHeader() const override { return m_type == LayoutType::Header; }
    bool isInput() const override { return m_type == LayoutType::Input; }
    bool isObject() const override { return m_type == LayoutType::Object; }
    bool isObjectArray() const override { return m_type == LayoutType::ObjectArray; }
    bool isSeparator() const override { return m_type == LayoutType::Separator; }

    // ---- Building ----------------------------------------------------------------------
    // A new item with one reference. Every "[0]" of the path reads "[*]", so
    // an item made from the first element of an object array stands for every
    // element; a missing or empty "en" label becomes the title-cased name.
    static Layout* createItem(LayoutType type, String name, String path, LabelMap const& labels, AttrType attrType,
                              AttrType arrayType);
    // The root ("layout"), with no reference yet.
    static Layout* createLayout();

    // Each appends a new child, owned by this item, and returns it.
    Layout* addHeader(String name, LabelMap const& labels);
    Layout* addSeparator();
    // Null, adding nothing, for a null input or one without metadata.
    Layout* addInput(interfaces::IInput* input);

    void setExpand(bool expand) noexcept { m_expand = expand; }
    LabelMap const& labels() const noexcept { return m_labels; }

private:
    Layout() = default;
    ~Layout() override;

    Layout* append(Layout* child);

    std::atomic<std::uint32_t> m_refCount{1};
    LayoutType m_type = LayoutType::Invalid;
    String m_name;
    String m_path;
    LabelMap m_labels;
    bool m_expand = true;
    AttrType m_attrType = AttrType::Null;
    AttrType m_arrayType = AttrType::Null;
    ds::Vector<interfaces::ILayout*> m_layouts; // one reference each
};

} // namespace tq::quelt_sdk::impl
