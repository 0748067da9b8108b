#pragma once

// A map from texts to values (custom data, layer data, nested metadata),
// ordered by the bytes of its keys.

#include "usd/sdk/vt/vt_value.h"

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>

namespace tq::usd {

class VtDictionary {
public:
    using Map = std::map<std::string, VtValue>;
    using value_type = Map::value_type;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    VtDictionary() = default;
    VtDictionary(std::initializer_list<value_type> entries) : map_(entries) {}

    std::size_t size() const noexcept { return map_.size(); }
    bool empty() const noexcept { return map_.empty(); }
    iterator begin() noexcept { return map_.begin(); }
    iterator end() noexcept { return map_.end(); }
    const_iterator begin() const noexcept { return map_.begin(); }
    const_iterator end() const noexcept { return map_.end(); }
    iterator find(std::string const& key) { return map_.find(key); }
    const_iterator find(std::string const& key) const { return map_.find(key); }
    std::size_t count(std::string const& key) const { return map_.count(key); }
    VtValue& operator[](std::string const& key) { return map_[key]; }
    std::pair<iterator, bool> insert(value_type const& entry) { return map_.insert(entry); }
    std::size_t erase(std::string const& key) { return map_.erase(key); }
    iterator erase(iterator it) { return map_.erase(it); }
    void clear() noexcept { map_.clear(); }

    // A value below nested dictionaries by a key path ("a:b:c"); null when a
    // step is missing or not a dictionary.
    VtValue const* GetValueAtPath(std::string const& keyPath, char delimiter = ':') const;
    // Sets it, creating (or replacing by) dictionaries along the way.
    void SetValueAtPath(std::string const& keyPath, VtValue const& value, char delimiter = ':');

    friend bool operator==(VtDictionary const& a, VtDictionary const& b) { return a.map_ == b.map_; }
    friend bool operator!=(VtDictionary const& a, VtDictionary const& b) { return !(a == b); }

private:
    Map map_;
};

template <class T>
bool VtDictionaryIsHolding(VtDictionary const& d, std::string const& key)
{
    auto const it = d.find(key);
    return it != d.end() && it->second.IsHolding<T>();
}

template <class T>
T const& VtDictionaryGet(VtDictionary const& d, std::string const& key)
{
    static VtValue const empty;
    auto const it = d.find(key);
    return (it != d.end() ? it->second : empty).Get<T>();
}

// How deep a value nests: 0 for the empty value, 1 for a value that holds no
// dictionary, one more for every level of dictionaries inside.
std::size_t VtValueNestingDepth(VtValue const& value);

} // namespace tq::usd
