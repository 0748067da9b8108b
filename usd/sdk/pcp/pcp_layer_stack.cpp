/*
 * Flattens a root layer and its sublayers into one strength-ordered list by a depth-first walk,
 * which the constructor runs to completion. Layers and offsets are appended together, so one index
 * serves both, and the lookups at the end rely on that. The walk passes down the offset to the
 * root, the current layer's rate and the chain of open ancestors, from which both cycles and depth
 * are judged.
 */
#include "usd/sdk/pcp/pcp_layer_stack.h"

#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>
#include <cmath>

namespace tq::usd {

namespace {

// Leaves rate untouched when the field is missing or not a double, so the caller's default
// survives. True means authored, not usable: a root that authors a time code rate of 0 gets the
// default and not its frames per second.
bool authoredRate(SdfLayer const& layer, TfToken const& field, double& rate)
{
    VtValue value;
    if (!layer.HasField(SdfPath::AbsoluteRootPath(), field, &value) || !value.IsHolding<double>())
        return false;
    rate = value.UncheckedGet<double>();
    return true;
}

// A layer's own time codes per second. Only the root also falls back to its
// frames per second, as a stage does.
double timeCodesPerSecond(SdfLayer const& layer, bool root)
{
    double rate = kPcpDefaultTimeCodesPerSecond;
    if (!authoredRate(layer, SdfFieldKeys->TimeCodesPerSecond, rate) && root)
        authoredRate(layer, SdfFieldKeys->FramesPerSecond, rate);
    // A rate that is not a positive number could not scale times.
    return std::isfinite(rate) && rate > 0.0 ? rate : kPcpDefaultTimeCodesPerSecond;
}

std::string nameOf(SdfLayer const& layer)
{
    return "@" + layer.GetIdentifier() + "@";
}

} // namespace

PcpLayerStack::PcpLayerStack(SdfLayerRefPtr root) : root_(std::move(root))
{
    if (!root_)
        return;
    timeCodesPerSecond_ = timeCodesPerSecond(*root_, true);
    std::vector<SdfLayer const*> ancestors;
    addLayer(root_, SdfLayerOffset(), timeCodesPerSecond_, ancestors);
}

void PcpLayerStack::addLayer(SdfLayerRefPtr const& layer, SdfLayerOffset const& offset, double rate,
                             std::vector<SdfLayer const*>& ancestors)
{
    layers_.push_back(layer);
    offsets_.push_back(offset);
    ancestors.push_back(layer.get());
    std::vector<std::string> const paths = layer->GetSubLayerPaths();
    SdfSubLayerOffsetVector const authored = layer->GetSubLayerOffsets();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string const where = "sublayer @" + paths[i] + "@ of " + nameOf(*layer);
        if (paths[i].empty()) {
            TfPostError("The " + where + " is an empty path; it is skipped");
            continue;
        }
        // The chain already includes this layer, so its size is the sublayer's depth: 1 directly
        // below the root, 64 for the deepest one accepted.
        if (ancestors.size() > kPcpMaxSublayerDepth) {
            TfPostError("The " + where + " is nested deeper than " + std::to_string(kPcpMaxSublayerDepth)
                        + " sublayers; it is skipped");
            continue;
        }
        if (layers_.size() >= kPcpMaxLayers) {
            TfPostError("The " + where + " would take the stage past " + std::to_string(kPcpMaxLayers)
                        + " layers; it is skipped");
            continue;
        }
        // FindOrOpen reports a layer it cannot open in its own words.
        SdfLayerRefPtr const sublayer = SdfLayer::FindOrOpen(layer->ComputeAbsolutePath(paths[i]));
        if (!sublayer)
            continue;
        // Only the open chain is searched, not the whole stack, so two branches may both include
        // the same layer.
        if (std::find(ancestors.begin(), ancestors.end(), sublayer.get()) != ancestors.end()) {
            TfPostError("Sublayer cycle: the " + where + " is " + nameOf(*sublayer)
                        + ", which already holds it; it is skipped");
            continue;
        }
        SdfLayerOffset step = authored[i];
        if (!step.IsValid() || step.GetScale() == 0.0 || !step.GetInverse().IsValid()) {
            TfPostError("The " + where + " has an offset that cannot be inverted; the identity is used");
            step = SdfLayerOffset();
        }
        // Sublayer times are in its own time codes: scaled to the parent's
        // first, then moved by the offset the parent authored in its own.
        double const subRate = timeCodesPerSecond(*sublayer, false);
        // With a parent at 24 and a sublayer at 48 the ratio is 0.5: time 48 becomes 24, and an
        // authored offset of 10 then makes it 34.
        if (subRate != rate)
            step = step * SdfLayerOffset(0.0, rate / subRate);
        addLayer(sublayer, offset * step, subRate, ancestors);
    }
    // Siblings must not see this layer as an ancestor, or a shared sublayer would look like a
    // cycle.
    ancestors.pop_back();
}

SdfLayerOffset const* PcpLayerStack::GetLayerOffsetForLayer(SdfLayerHandle const& layer) const
{
    auto const it = std::find(layers_.begin(), layers_.end(), layer);
    return it == layers_.end() ? nullptr : GetLayerOffsetForLayer(static_cast<std::size_t>(it - layers_.begin()));
}

SdfLayerOffset const* PcpLayerStack::GetLayerOffsetForLayer(std::size_t index) const
{
    // The pointer refers into this stack's own storage and must not outlive it.
    return index < offsets_.size() && !offsets_[index].IsIdentity() ? &offsets_[index] : nullptr;
}

} // namespace tq::usd
