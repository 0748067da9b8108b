/*
 * Answers questions about one attribute's metadata and edits it: default, limits, accepted types,
 * texts and enum items. The typed getters and setters come from two macros and pass through the
 * readField and writeField overloads, so a value's C++ type picks the rule and the field's tag
 * decides whether it is taken. Setters report a refused value by returning false. The default and
 * limits are plain records without destructors, so the destructor and copy() manage their texts by
 * hand. Enum items are counted objects, and the list holds one reference to each.
 */
#include "quelt_sdk/model/attrinfo.h"

#include "core/system/tq_os.h"
#include "quelt_sdk/interfaces/node.h"

#include <cmath>

namespace tq::quelt_sdk::impl {

namespace {

// Typed reads of one default or limit field. Node and Buffer fields are read
// as they are stored; no other type reads as them.
template <class T>
bool readField(AttrData const& field, T& out)
{
    return field.get(out);
}

// A separate overload because AttrData::get has no form for nodes. The pointer is handed out
// without adding a reference.
bool readField(AttrData const& field, interfaces::INode*& out)
{
    out = nullptr;
    if (field.tag != AttrType::Node)
        return false;
    out = field.payload.node;
    return true;
}

bool readField(AttrData const& field, BufRef& out)
{
    out = BufRef();
    if (field.tag != AttrType::Buffer)
        return false;
    // The tag is already checked; the empty out serves as the fallback argument. The result is a
    // view, so it must not outlive the field's block.
    out = field.tryGetBuffer(out);
    return true;
}

// Typed writes: the field keeps its type and takes what converts into it.
template <class T>
bool writeField(AttrData& field, T const& value)
{
    // The loss report is dropped: a value that loses precision or components still counts as
    // written, and only a pair of types that does not convert gives false.
    bool narrowed = false;
    return convert(AttrData::of(value), field, narrowed);
}

// Only a String field takes a text; its previous text is released.
bool writeField(AttrData& field, String const& value)
{
    // Texts are not parsed here: "5" written to an Int field is refused and the field stays as it
    // was.
    return field.copyString(value);
}

// Metadata never takes node references or buffer blocks through its setters.
bool writeField(AttrData&, interfaces::INode*)
{
    return false;
}

bool writeField(AttrData&, BufRef)
{
    return false;
}

} // namespace

String normalizedLanguage(String const& lang)
{
    if (lang.isEmpty() || lang.compareNoCase(String("auto")) == 0)
        return String("en");
    return lang;
}

AttrInfo::AttrInfo(AttrType type)
{
    m_value.tag = type;
    m_hardMin.tag = type;
    m_hardMax.tag = type;
    m_softMin.tag = type;
    m_softMax.tag = type;
}

AttrInfo::~AttrInfo()
{
    // Only texts are released. makeCopy duplicates other payloads word for word, so a copy made by
    // copy() can point to the same buffer block, and releasing it here would free it twice.
    for (AttrData* field : {&m_value, &m_hardMin, &m_hardMax, &m_softMin, &m_softMax})
        field->freeString();
    clearEnumItems();
}

AttrType AttrInfo::arrayType() const
{
    // The payload is a union, so elementType means something only once the tag says Array.
    return m_value.tag == AttrType::Array ? m_value.payload.children.elementType : AttrType::Null;
}

DataType AttrInfo::bufferType() const
{
    return m_value.tag == AttrType::Buffer ? m_value.payload.buffer.type : DataType::Null;
}

bool AttrInfo::acceptsType(String typeName) const
{
    return m_accepted.empty() || m_accepted.contains(typeName, true);
}

bool AttrInfo::acceptsNode(interfaces::INode* node) const
{
    // With an empty list even a null node is accepted; with a list, null must be refused before
    // the loop calls into the node.
    if (m_accepted.empty())
        return true;
    if (!node)
        return false;
    for (String const& type : m_accepted) {
        if (node->isTypeOf(type))
            return true;
    }
    return false;
}

bool AttrInfo::setAccepted(StringVector typeNames)
{
    // A list of our own: the caller's handle may go on changing its list.
    m_accepted = typeNames.dup();
    return true;
}

String AttrInfo::label(String lang) const
{
    return os::localizedItem(m_labels, lang);
}

bool AttrInfo::setLabel(String text, String lang)
{
    m_labels.set(normalizedLanguage(lang), text);
    return true;
}

String AttrInfo::help(String lang) const
{
    return os::localizedItem(m_helps, lang);
}

bool AttrInfo::setHelp(String text, String lang)
{
    m_helps.set(normalizedLanguage(lang), text);
    return true;
}

bool AttrInfo::setPrecision(unsigned long long precision)
{
    m_precision = precision;
    return true;
}

bool AttrInfo::setStep(double step)
{
    m_step = step;
    return true;
}

bool AttrInfo::setRealtime(bool realtime)
{
    m_realtime = realtime;
    return true;
}

bool AttrInfo::setUnits(String units)
{
    m_units = units;
    return true;
}

// ---- Enum items ---------------------------------------------------------------------

interfaces::IEnumItem* AttrInfo::enumItem(unsigned long long index) const
{
    return index < m_enumItems.size() ? m_enumItems[index] : nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItemInt(long long value) const
{
    // Adding does not check for duplicates, so the earliest added item with the value wins.
    for (EnumItem* item : m_enumItems) {
        if (item->m_intValue == value)
            return item;
    }
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItemReal(double value) const
{
    // A NaN is no value of any item.
    if (std::isnan(value))
        return nullptr;
    for (EnumItem* item : m_enumItems) {
        // The tolerance is absolute and absorbs rounding of small numbers: 0.1 + 0.2 still finds
        // the item 0.3.
        if (std::fabs(value - item->m_realValue) < 1e-12)
            return item;
    }
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItemString(String value) const
{
    for (EnumItem* item : m_enumItems) {
        if (item->m_strValue.compareNoCase(value) == 0)
            return item;
    }
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::addEnumItemInt(long long value, String label, String help, String lang)
{
    // All three forms are filled, so an item added as 5 is also found by the real 5.0.
    return addEnumItem(value, static_cast<double>(value), String(value), label, help, lang);
}

interfaces::IEnumItem* AttrInfo::addEnumItemReal(double value, String label, String help, String lang)
{
    // Truncated toward zero; a value no integer holds gives the nearest bound (NaN 0).
    long long intValue = 0;
    // Casting a double outside the integer's range is undefined, hence the checks first. The upper
    // test is >= because 2^63 is exact as a double but one above INT64_MAX; the lower is < because
    // -2^63 itself fits. So 2.9 gives 2 and -2.9 gives -2.
    if (!std::isnan(value)) {
        if (value >= 9223372036854775808.0)
            intValue = INT64_MAX;
        else if (value < -9223372036854775808.0)
            intValue = INT64_MIN;
        else
            intValue = static_cast<long long>(value);
    }
    return addEnumItem(intValue, value, String(value), label, help, lang);
}

interfaces::IEnumItem* AttrInfo::addEnumItemString(String value, String label, String help, String lang)
{
    // The numeric value is the item's position, read before it is appended: the third item gets 2
    // and 2.0, whatever kinds the first two were.
    auto const index = static_cast<long long>(m_enumItems.size());
    return addEnumItem(index, static_cast<double>(index), value, label, help, lang);
}

EnumItem* AttrInfo::addEnumItem(long long intValue, double realValue, String strValue, String label, String help,
                                String lang)
{
    // No reference is added for the caller; the returned pointer is borrowed from the list.
    auto* item = new EnumItem();
    item->m_index = static_cast<long long>(m_enumItems.size());
    item->m_intValue = intValue;
    item->m_realValue = realValue;
    item->m_strValue = strValue;
    String const key = normalizedLanguage(lang);
    item->m_labels.set(key, label.isEmpty() ? strValue : label);
    if (!help.isEmpty())
        item->m_helps.set(key, help);
    m_enumItems.push_back(item);
    return item;
}

void AttrInfo::clearEnumItems()
{
    // Drops the list's reference instead of deleting, so an item someone else holds a reference to
    // survives. The list is emptied afterwards so that no dropped pointer stays reachable.
    for (EnumItem* item : m_enumItems)
        item->decRef();
    m_enumItems.clear();
}

AttrInfo* AttrInfo::copy() const
{
    auto* twin = new AttrInfo();
    // makeCopy overwrites without releasing, which is right only because the new object's fields
    // are still Null and own nothing.
    twin->m_value.makeCopy(m_value);
    twin->m_hardMin.makeCopy(m_hardMin);
    twin->m_hardMax.makeCopy(m_hardMax);
    twin->m_softMin.makeCopy(m_softMin);
    twin->m_softMax.makeCopy(m_softMax);
    twin->m_declaredMin = m_declaredMin;
    twin->m_declaredMax = m_declaredMax;
    twin->m_accepted = m_accepted.dup();
    twin->m_precision = m_precision;
    twin->m_step = m_step;
    twin->m_realtime = m_realtime;
    twin->m_units = m_units;
    twin->m_labels = m_labels;
    twin->m_helps = m_helps;
    twin->m_enumItems.reserve(m_enumItems.size());
    for (EnumItem const* item : m_enumItems) {
        // Built field by field, since addEnumItem takes the texts of a single language while an
        // item may carry several.
        auto* itemTwin = new EnumItem();
        itemTwin->m_index = item->m_index;
        itemTwin->m_intValue = item->m_intValue;
        itemTwin->m_realValue = item->m_realValue;
        itemTwin->m_strValue = item->m_strValue;
        itemTwin->m_labels = item->m_labels;
        itemTwin->m_helps = item->m_helps;
        twin->m_enumItems.push_back(itemTwin);
    }
    return twin;
}

// ---- Typed defaults and limits ------------------------------------------------------

namespace {

// A hard limit set through the interface is declared, as one the definition names.
bool declared(bool written, bool& flag)
{
    // A refused write leaves the flag alone, so an earlier declaration stands; nothing here clears
    // it.
    if (written)
        flag = true;
    return written;
}

} // namespace

#define TQ_ATTRINFO_GETTERS(Kind, Type)                                                               \
    bool AttrInfo::value##Kind(Type& out) const { return readField(m_value, out); }                   \
    bool AttrInfo::hardMin##Kind(Type& out) const { return readField(m_hardMin, out); }               \
    bool AttrInfo::hardMax##Kind(Type& out) const { return readField(m_hardMax, out); }               \
    bool AttrInfo::softMin##Kind(Type& out) const { return readField(m_softMin, out); }               \
    bool AttrInfo::softMax##Kind(Type& out) const { return readField(m_softMax, out); }
// Only the hard limits pass through declared(). No setter compares a limit with the default or
// with the opposite limit.
#define TQ_ATTRINFO_SETTERS(Kind, Type)                                                               \
    bool AttrInfo::setValue##Kind(Type value) { return writeField(m_value, value); }                  \
    bool AttrInfo::setHardMin##Kind(Type value) { return declared(writeField(m_hardMin, value), m_declaredMin); } \
    bool AttrInfo::setHardMax##Kind(Type value) { return declared(writeField(m_hardMax, value), m_declaredMax); } \
    bool AttrInfo::setSoftMin##Kind(Type value) { return writeField(m_softMin, value); }              \
    bool AttrInfo::setSoftMax##Kind(Type value) { return writeField(m_softMax, value); }

// The class declaration expands the same list, so a kind added there needs matching AttrData::get
// and AttrData::of overloads, or its own readField and writeField.
TQ_SDK_VALUE_KINDS(TQ_ATTRINFO_GETTERS)
TQ_SDK_VALUE_KINDS(TQ_ATTRINFO_SETTERS)

#undef TQ_ATTRINFO_GETTERS
#undef TQ_ATTRINFO_SETTERS

} // namespace tq::quelt_sdk::impl
