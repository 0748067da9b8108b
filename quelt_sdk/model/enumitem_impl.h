#pragma once

// One choice of an enum attribute. Items are made by the metadata that lists
// them (AttrInfo::addEnumItem), which holds the first reference.

#include "quelt_sdk/model/localized_texts.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/enumitem.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

class EnumItem final : public interfaces::IEnumItem {
public:
    // Starts with one reference, the owning list's.
    EnumItem() = default;
    EnumItem(EnumItem const&) = delete;
    EnumItem& operator=(EnumItem const&) = delete;
    ~EnumItem() override = default;

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }

    long long index() const override { return m_index; }
    bool isValid() const override { return m_index >= 0; }
    long long intValue() const override { return m_intValue; }
    double realValue() const override { return m_realValue; }
    String strValue() const override { return m_strValue; }
    // The label for the language (else the locale's, else "en") in sentence case.
    String label(String lang) const override;
    String help(String lang) const override;

    std::uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // The definition reader adds texts of further languages directly.
    std::atomic<std::uint32_t> m_refCount{1};
    long long m_index = -1;
    long long m_intValue = -1;
    double m_realValue = -1.0;
    String m_strValue;
    LocalizedTexts m_labels;
    LocalizedTexts m_helps;
};

} // namespace tq::quelt_sdk::impl
