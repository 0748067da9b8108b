/*
 * Builds a tree of layout items and answers lookups in it. The add operations fill a child through
 * createItem and hand it to append, and the parent's destructor later gives up the reference it
 * took over. Only the reference count is atomic, so a tree must not grow while another thread
 * reads it.
 */
#include "quelt_sdk/model/layout.h"

#include "core/system/tq_os.h"
#include "quelt_sdk/model/attrinfo.h"

namespace tq::quelt_sdk::impl {

namespace {

// The labels an input's metadata holds. Metadata made outside the library
// shows only its text for "en".
LabelMap labelsOf(interfaces::IAttrInfo const* info)
{
    // Only the concrete type gives the whole map. A null info would fail the cast and then be
    // called below, so addInput checks it first.
    if (auto const* own = dynamic_cast<AttrInfo const*>(info))
        return own->m_labels;
    LabelMap labels;
    String const en = info->label(String("en"));
    if (!en.isEmpty())
        labels.set(String("en"), en);
    return labels;
}

} // namespace

Layout::~Layout()
{
    for (interfaces::ILayout* child : m_layouts)
        child->decRef();
}

String Layout::label(String lang) const
{
    return os::localizedItem(m_labels, lang);
}

interfaces::ILayout* Layout::layout(unsigned long long index) const
{
    return index < m_layouts.size() ? m_layouts[index] : nullptr;
}

Layout* Layout::createItem(LayoutType type, String name, String path, LabelMap const& labels, AttrType attrType,
                           AttrType arrayType)
{
    auto* item = new Layout();
    item->m_type = type;
    item->m_name = name;
    // "a[0].b[0]" becomes "a[*].b[*]"; "a[10]" stays, as the match includes the opening bracket.
    item->m_path = path.replace(String("[0]"), String("[*]"));
    item->m_labels = labels;
    item->m_attrType = attrType;
    item->m_arrayType = arrayType;
    // The reference points into the item's own copy, so the fallback leaves the caller's map
    // unchanged.
    String& en = item->m_labels.find(String("en"));
    if (en.isEmpty())
        en = name.titleCased(true);
    return item;
}

Layout* Layout::createLayout()
{
    Layout* root = createItem(LayoutType::Layout, String("layout"), String(), LabelMap(), AttrType::Null, AttrType::Null);
    // The first incRef brings this to 1; a decRef before it would wrap the count and delete
    // nothing.
    root->m_refCount.store(0, std::memory_order_seq_cst);
    return root;
}

Layout* Layout::append(Layout* child)
{
    // No incRef here: a second reference would keep the child alive after its parent.
    m_layouts.push_back(child);
    return child;
}

Layout* Layout::addHeader(String name, LabelMap const& labels)
{
    return append(createItem(LayoutType::Header, name, String(), labels, AttrType::Null, AttrType::Null));
}

Layout* Layout::addSeparator()
{
    return append(createItem(LayoutType::Separator, String(), String(), LabelMap(), AttrType::Null, AttrType::Null));
}

Layout* Layout::addInput(interfaces::IInput* input)
{
    if (!input || !input->info())
        return nullptr;
    LayoutType const kind = input->isObject()        ? LayoutType::Object
                            : input->isObjectArray() ? LayoutType::ObjectArray
                                                     : LayoutType::Input;
    // The item keeps no pointer to the input, and an object's child inputs are not walked here.
    return append(createItem(kind, input->name(), input->path(), labelsOf(input->info()), input->type(),
                             input->arrayType()));
}

} // namespace tq::quelt_sdk::impl
