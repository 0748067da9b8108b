#pragma once

// The metadata one scene made its own of metadata another scene holds: one
// twin per source object, made on first use, so that whatever shared one
// object in the source shares one twin here, as prototypes, their inherited
// inputs and the nodes made from them do. A whole-scene copy keeps one while
// it copies; a scene holding shared definitions keeps one for as long as it
// holds them (see scene_shared_defs.cpp). Each twin holds one reference here.
//
// Metadata implemented outside the library cannot be copied and stays
// shared.

#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"

#include <unordered_map>

namespace tq::quelt_sdk::impl {

class MetadataTwins {
public:
    MetadataTwins() = default;
    MetadataTwins(MetadataTwins const&) = delete;
    MetadataTwins& operator=(MetadataTwins const&) = delete;
    ~MetadataTwins();

    // Puts the node's inputs (with their children) and outputs on the twins
    // of the metadata they hold.
    void adopt(interfaces::INode* node);
    // The twin of the source's object, made when there is none yet.
    interfaces::IAttrInfo* twinOf(interfaces::IAttrInfo* source);
    // The twin made of the source's object, or null.
    interfaces::IAttrInfo* find(interfaces::IAttrInfo const* source) const;
    // Files a twin made elsewhere (one more reference).
    void add(interfaces::IAttrInfo const* source, interfaces::IAttrInfo* twin);
    void clear();

    // f(source, twin) for every pair, in no particular order.
    template <class F>
    void forEach(F&& f) const
    {
        for (auto const& entry : m_twins)
            f(entry.first, entry.second);
    }

private:
    void adoptInput(interfaces::IInput* input);

    std::unordered_map<interfaces::IAttrInfo const*, interfaces::IAttrInfo*> m_twins;
};

} // namespace tq::quelt_sdk::impl
