#pragma once

// The layers that are open, one per resolved path. The registry refers to
// each weakly: a layer lives as long as something holds it, and a path whose
// layer was let go is read anew by the next FindOrOpen.

#include "usd/sdk/sdf/sdf_layer.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace tq::usd {

class SdfLayerRegistry {
public:
    static SdfLayerRegistry& Get();

    // The layer held for a resolved path, null when none is.
    SdfLayerRefPtr Find(std::string const& resolvedPath) const;
    // The layer of identifier (resolving to resolvedPath), read when none
    // is held. Two threads opening one file at once get one layer: the
    // second reader's copy is dropped.
    SdfLayerRefPtr FindOrOpen(std::string const& identifier, std::string const& resolvedPath);
    // The number of layers held.
    std::size_t Size() const;

private:
    SdfLayerRegistry() = default;
    static constexpr std::size_t kFirstPrune = 1024;
    mutable std::mutex mutex_;
    std::size_t pruneAt_ = kFirstPrune;
    std::unordered_map<std::string, std::weak_ptr<SdfLayer>> layers_;
};

} // namespace tq::usd
