#pragma once

// A root layer and its sublayers, recursively, strongest first: each layer
// is followed by its own sublayers (in their authored order) before the next
// sublayer of its parent. Each layer carries the offset that maps its times
// into the root's: the authored sublayer offsets and scales along the way,
// composed, with the ratio of the root's time codes per second to the
// layer's.
//
// Composing is forgiving: a sublayer that cannot be opened, that closes a
// cycle, that lies deeper than kPcpMaxSublayerDepth or that would take the
// stack past kPcpMaxLayers is reported (an error naming the layer) and
// skipped, and the rest is composed.

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_types.h"

#include <cstddef>
#include <vector>

namespace tq::usd {

inline constexpr std::size_t kPcpMaxLayers = 10000;
inline constexpr std::size_t kPcpMaxSublayerDepth = 64;
// The rate of a layer that authors none.
inline constexpr double kPcpDefaultTimeCodesPerSecond = 24.0;

using SdfLayerRefPtrVector = std::vector<SdfLayerRefPtr>;

class PcpLayerStack {
public:
    // Composes the stack of root (null gives an empty stack).
    explicit PcpLayerStack(SdfLayerRefPtr root);

    SdfLayerRefPtr const& GetRootLayer() const noexcept { return root_; }
    // Strongest first; the stack holds every layer in it.
    SdfLayerRefPtrVector const& GetLayers() const noexcept { return layers_; }
    // The offset from the layer's times to the root's; null when it is the
    // identity or the layer is not in the stack (a layer in it twice gives
    // its first place's).
    SdfLayerOffset const* GetLayerOffsetForLayer(SdfLayerHandle const& layer) const;
    SdfLayerOffset const* GetLayerOffsetForLayer(std::size_t index) const;
    // The root's time codes per second, which every offset maps into.
    double GetTimeCodesPerSecond() const noexcept { return timeCodesPerSecond_; }

private:
    void addLayer(SdfLayerRefPtr const& layer, SdfLayerOffset const& offset, double timeCodesPerSecond,
                  std::vector<SdfLayer const*>& ancestors);

    SdfLayerRefPtr root_;
    SdfLayerRefPtrVector layers_;
    std::vector<SdfLayerOffset> offsets_;
    double timeCodesPerSecond_ = kPcpDefaultTimeCodesPerSecond;
};

} // namespace tq::usd
