#pragma once

// Reading a node's inputs by name for the scene's derived answers (output
// names, thread counts, input paths). A name the node lacks reads as empty:
// these are queries, so they never leave an ad hoc input behind, and a read
// never notifies anybody.

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk::impl {

// The node's input of that name, or null; nothing is created.
inline interfaces::IInput* existingInput(interfaces::INode* node, char const* name)
{
    String const key(name);
    return node && node->hasInputNamed(key, AttrType::Null) ? node->inputNamed(key) : nullptr;
}

// Text with a connected output evaluated; empty when it cannot be read as text.
inline String evaluatedText(interfaces::INode* node, char const* name)
{
    interfaces::IInput* input = existingInput(node, name);
    String text;
    return input && input->getString(text, true, nullptr) ? text : String();
}

// An integer with a connected output evaluated; 0 when it cannot be read.
inline long long evaluatedInt(interfaces::INode* node, char const* name)
{
    interfaces::IInput* input = existingInput(node, name);
    long long value = 0;
    return input && input->getInt(value, true, nullptr) ? value : 0;
}

// The stored flag, unevaluated; false when it cannot be read.
inline bool storedBool(interfaces::INode* node, char const* name)
{
    interfaces::IInput* input = existingInput(node, name);
    bool value = false;
    return input && input->getBool(value, false, nullptr) && value;
}

// The node an input holds, read without evaluation; null when none.
inline interfaces::INode* storedNode(interfaces::INode* node, char const* name)
{
    interfaces::IInput* input = existingInput(node, name);
    interfaces::INode* held = nullptr;
    return input && input->getNode(held, false, nullptr) ? held : nullptr;
}

// The text choices of an input's enumeration, in definition order, empty ones
// left out; none when the input carries no attribute information.
inline StringVector enumTexts(interfaces::INode* node, char const* name)
{
    StringVector texts;
    interfaces::IInput* input = existingInput(node, name);
    interfaces::IAttrInfo* info = input ? input->info() : nullptr;
    for (unsigned long long i = 0, n = info ? info->enumItemCount() : 0; i < n; ++i) {
        interfaces::IEnumItem* item = info->enumItem(i);
        String const value = item ? item->strValue() : String();
        if (!value.isEmpty())
            texts.push_back(value);
    }
    return texts;
}

} // namespace tq::quelt_sdk::impl
