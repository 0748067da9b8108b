/*
 * Reads and writes values inside nested dictionaries by a delimited key path, and measures how
 * deep a value nests. Both path methods cut the path with splitKeys; reading steps down through
 * pointers without copying, while writing recurses and rebuilds each level it passes.
 */
#include "usd/sdk/vt/vt_dictionary.h"

#include <algorithm>
#include <vector>

namespace tq::usd {

namespace {

std::vector<std::string> splitKeys(std::string const& path, char delimiter)
{
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (true) {
        std::size_t const at = path.find(delimiter, start);
        // Empty parts are kept: "a::b" gives "a", "" and "b". Even an empty path gives one key, so
        // callers may use keys[0].
        keys.push_back(path.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos)
            return keys;
        start = at + 1;
    }
}

} // namespace

VtValue const* VtDictionary::GetValueAtPath(std::string const& keyPath, char delimiter) const
{
    VtDictionary const* dict = this;
    std::vector<std::string> const keys = splitKeys(keyPath, delimiter);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto const it = dict->find(keys[i]);
        if (it == dict->end())
            return nullptr;
        // The pointer leads into this dictionary's own storage and lasts only as long as that
        // entry does.
        if (i + 1 == keys.size())
            return &it->second;
        if (!it->second.IsHolding<VtDictionary>())
            return nullptr;
        dict = &it->second.UncheckedGet<VtDictionary>();
    }
    return nullptr;
}

void VtDictionary::SetValueAtPath(std::string const& keyPath, VtValue const& value, char delimiter)
{
    std::vector<std::string> const keys = splitKeys(keyPath, delimiter);
    if (keys.size() == 1) {
        map_[keys[0]] = value;
        return;
    }
    // Values are immutable, so the inner dictionary is copied, changed and put back.
    auto const it = map_.find(keys[0]);
    // Stays empty when the key is missing or holds something else, so a plain value in the way is
    // replaced.
    VtDictionary inner;
    if (it != map_.end() && it->second.IsHolding<VtDictionary>())
        inner = it->second.UncheckedGet<VtDictionary>();
    // Cuts the first key and its delimiter: "a:b:c" goes on as "b:c".
    inner.SetValueAtPath(keyPath.substr(keys[0].size() + 1), value, delimiter);
    map_[keys[0]] = VtValue(std::move(inner));
}

std::size_t VtValueNestingDepth(VtValue const& value)
{
    if (value.IsEmpty())
        return 0;
    if (!value.IsHolding<VtDictionary>())
        return 1;
    // An empty dictionary leaves this at 0 and so has depth 1; a dictionary holding a dictionary
    // that holds a number has depth 3.
    std::size_t deepest = 0;
    for (auto const& [key, inner] : value.UncheckedGet<VtDictionary>())
        deepest = std::max(deepest, VtValueNestingDepth(inner));
    return 1 + deepest;
}

} // namespace tq::usd
