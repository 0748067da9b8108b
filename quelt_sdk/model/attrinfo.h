#pragma once

// The metadata of one attribute of a node type: its type, default, hard and
// soft limits, display settings, accepted node types, texts per language and
// enum items. Inputs cloned from one prototype share one object, so a change
// here is seen by the same attribute of every node of the type.
//
// A default or limit is present when its field has a type: the typed
// constructor makes all five present and zero, the default constructor all
// absent (Null), and a Null field accepts no value through the setters.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/enumitem_impl.h"
#include "quelt_sdk/model/localized_texts.h"
#include "quelt_sdk/interfaces/attr.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

class AttrInfo final : public interfaces::IAttrInfo {
public:
    // Both start unowned (count 0): whoever stores the object takes the first reference.
    AttrInfo() = default;
    explicit AttrInfo(AttrType type);
    AttrInfo(AttrInfo const&) = delete;
    AttrInfo& operator=(AttrInfo const&) = delete;
    ~AttrInfo() override;

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    std::uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    AttrType type() const override { return m_value.tag; }
    AttrType arrayType() const override;
    DataType bufferType() const override;
    bool acceptsType(String typeName) const override;
    bool acceptsNode(interfaces::INode* node) const override;
    StringVector accepted() const override { return m_accepted; }
    bool setAccepted(StringVector typeNames) override;
    String label(String lang) const override;
    bool setLabel(String text, String lang) override;
    String help(String lang) const override;
    bool setHelp(String text, String lang) override;
    unsigned long long precision() const override { return m_precision; }
    bool setPrecision(unsigned long long precision) override;
    double step() const override { return m_step; }
    bool setStep(double step) override;
    bool realtime() const override { return m_realtime; }
    bool setRealtime(bool realtime) override;
    String units() const override { return m_units; }
    bool setUnits(String units) override;

    bool isEnum() const override { return !m_enumItems.empty(); }
    unsigned long long enumItemCount() const override { return m_enumItems.size(); }
    interfaces::IEnumItem* enumItem(unsigned long long index) const override;
    interfaces::IEnumItem* findEnumItemInt(long long value) const override;
    interfaces::IEnumItem* findEnumItemReal(double value) const override;
    interfaces::IEnumItem* findEnumItemString(String value) const override;
    interfaces::IEnumItem* addEnumItemInt(long long value, String label, String help, String lang) override;
    interfaces::IEnumItem* addEnumItemReal(double value, String label, String help, String lang) override;
    interfaces::IEnumItem* addEnumItemString(String value, String label, String help, String lang) override;

    // Every adder ends here. An empty label stands for the string value.
    EnumItem* addEnumItem(long long intValue, double realValue, String strValue, String label, String help,
                          String lang);
    void clearEnumItems();

    // An independent copy for another scene: equal in every field, sharing
    // only immutable texts and the label and help tables until either side
    // changes them (its enum items and accepted-type list are its own).
    // Count 0, like a new object.
    AttrInfo* copy() const;

#define TQ_ATTRINFO_GETTERS(Kind, Type)                    \
    bool value##Kind(Type& out) const override;            \
    bool hardMin##Kind(Type& out) const override;          \
    bool hardMax##Kind(Type& out) const override;          \
    bool softMin##Kind(Type& out) const override;          \
    bool softMax##Kind(Type& out) const override;
#define TQ_ATTRINFO_SETTERS(Kind, Type)                    \
    bool setValue##Kind(Type value) override;              \
    bool setHardMin##Kind(Type value) override;            \
    bool setHardMax##Kind(Type value) override;            \
    bool setSoftMin##Kind(Type value) override;            \
    bool setSoftMax##Kind(Type value) override;
    TQ_SDK_VALUE_KINDS(TQ_ATTRINFO_GETTERS)
    TQ_SDK_VALUE_KINDS(TQ_ATTRINFO_SETTERS)
#undef TQ_ATTRINFO_GETTERS
#undef TQ_ATTRINFO_SETTERS

    // The node-definition reader fills these directly.
    std::atomic<std::uint32_t> m_refCount{0};
    AttrData m_value; // the default; its type is the metadata's type
    ds::Vector<EnumItem*> m_enumItems; // one reference each
    StringVector m_accepted;           // empty: any node type
    AttrData m_hardMin;
    AttrData m_hardMax;
    AttrData m_softMin;
    AttrData m_softMax;
    // Whether a hard limit was declared ("min", "max" or set through the
    // interface): the reader widens the hard range of every number input
    // around its default, so a limit alone says nothing of what the
    // definition asks.
    bool m_declaredMin = false;
    bool m_declaredMax = false;
    unsigned long long m_precision = 3;
    double m_step = 0.0;
    bool m_realtime = true;
    String m_units;
    LocalizedTexts m_labels;
    LocalizedTexts m_helps;
};

// Texts stored under an empty language or "auto" (any case) go under "en".
String normalizedLanguage(String const& lang);

} // namespace tq::quelt_sdk::impl
