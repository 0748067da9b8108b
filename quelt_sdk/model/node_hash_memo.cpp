/*
 * Holds a per-thread table of finished node hashes, keyed by node address and exclusion-list hash;
 * nested NodeHashMemo objects share the outermost one's table.
 */
#include "quelt_sdk/model/node_hash_memo.h"

#include <cstddef>
#include <functional>
#include <utility>

namespace tq::quelt_sdk::impl {

namespace {

using Key = std::pair<void const*, unsigned long long>;

struct KeyHash {
    std::size_t operator()(Key const& key) const noexcept
    {
        return std::hash<void const*>()(key.first) ^ (std::hash<unsigned long long>()(key.second) * 31u);
    }
};

using Memo = std::unordered_map<Key, unsigned long long, KeyHash>;

thread_local Memo* t_memo = nullptr;

} // namespace

NodeHashMemo::NodeHashMemo() : m_opened(t_memo == nullptr)
{
    if (m_opened)
        t_memo = new Memo();
}

NodeHashMemo::~NodeHashMemo()
{
    if (!m_opened)
        return;
    delete t_memo;
    // Null makes the next NodeHashMemo on this thread the outermost again, with an empty table.
    t_memo = nullptr;
}

unsigned long long const* NodeHashMemo::find(void const* node, unsigned long long listHash)
{
    if (!t_memo)
        return nullptr;
    auto const it = t_memo->find(Key(node, listHash));
    // The pointer survives later insertions but not the table, so Node::hash copies the value
    // while its own memo is open.
    return it == t_memo->end() ? nullptr : &it->second;
}

void NodeHashMemo::keep(void const* node, unsigned long long listHash, unsigned long long nodeHash)
{
    // A key already present keeps its first value.
    if (t_memo)
        t_memo->emplace(Key(node, listHash), nodeHash);
}

} // namespace tq::quelt_sdk::impl
