/*
 * Lets callers that ask for the same resolved path share one live layer. SdfLayer::FindOrOpen and
 * Find turn an identifier into a resolved path and pass it to the single registry, whose table of
 * weak references is guarded by one mutex. On a miss the file is read with the mutex free, and the
 * table is checked again before the new layer is stored.
 */
#include "usd/sdk/sdf/sdf_layer_registry.h"

#include "usd/sdk/ar/ar_resolver.h"
#include "usd/sdk/sdf/sdf_file_format.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>

namespace tq::usd {

SdfLayerRegistry& SdfLayerRegistry::Get()
{
    // Created on first use and never deleted, so it can still be used while other static objects
    // are destroyed at exit.
    static auto* registry = new SdfLayerRegistry;
    return *registry;
}

SdfLayerRefPtr SdfLayerRegistry::Find(std::string const& resolvedPath) const
{
    std::lock_guard lock(mutex_);
    auto const it = layers_.find(resolvedPath);
    return it == layers_.end() ? nullptr : it->second.lock();
}

SdfLayerRefPtr SdfLayerRegistry::FindOrOpen(std::string const& identifier, std::string const& resolvedPath)
{
    if (SdfLayerRefPtr held = Find(resolvedPath))
        return held;
    // Read without the lock, so that layers of other files open meanwhile.
    auto layer = std::make_shared<SdfLayer>(identifier, false);
    layer->resolvedPath_ = resolvedPath;
    if (!SdfReadLayerFile(layer.get(), resolvedPath))
        return nullptr;
    std::lock_guard lock(mutex_);
    // Another thread may have stored a layer during the read, so the slot is checked again; an
    // expired slot is simply reused.
    std::weak_ptr<SdfLayer>& slot = layers_[resolvedPath];
    if (SdfLayerRefPtr first = slot.lock())
        return first;
    slot = layer;
    // Drop the slots of layers let go, now and then, so the table does not
    // grow with every file ever opened.
    if (layers_.size() > pruneAt_) {
        // The new layer's own slot survives because layer still holds it. If 900 slots remain, the
        // next sweep waits for more than 1800; if 300 remain, for more than 1024.
        std::erase_if(layers_, [](auto const& entry) { return entry.second.expired(); });
        pruneAt_ = std::max(kFirstPrune, 2 * layers_.size());
    }
    return layer;
}

std::size_t SdfLayerRegistry::Size() const
{
    std::lock_guard lock(mutex_);
    std::size_t held = 0;
    for (auto const& entry : layers_)
        held += !entry.second.expired();
    return held;
}

SdfLayerRefPtr SdfLayer::FindOrOpen(std::string const& identifier)
{
    ArDefaultResolver const& resolver = ArGetResolver();
    std::string const id = resolver.CreateIdentifier(identifier);
    std::string const resolved = resolver.Resolve(id);
    if (resolved.empty()) {
        TfPostError("Cannot open layer @" + identifier + "@: " + ArDescribeUnresolved(id));
        return nullptr;
    }
    return SdfLayerRegistry::Get().FindOrOpen(id, resolved);
}

SdfLayerRefPtr SdfLayer::Find(std::string const& identifier)
{
    ArDefaultResolver const& resolver = ArGetResolver();
    std::string const resolved = resolver.Resolve(resolver.CreateIdentifier(identifier));
    return resolved.empty() ? nullptr : SdfLayerRegistry::Get().Find(resolved);
}

} // namespace tq::usd
