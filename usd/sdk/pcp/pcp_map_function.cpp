/*
 * Maps paths between two namespaces through a list of prefix pairs, with a time offset carried
 * alongside. Both directions share one longest-prefix search, and the functions that derive a new
 * mapping build a fresh pair list and pass it through Create, which puts it in a canonical order.
 */
#include "usd/sdk/pcp/pcp_map_function.h"

#include <algorithm>

namespace tq::usd {

namespace {

// The image of path under the pair whose from-side is its longest prefix;
// empty when none is.
SdfPath mapBy(std::vector<std::pair<SdfPath, SdfPath>> const& pairs, SdfPath const& path, bool forward)
{
    if (path.IsEmpty())
        return {};
    SdfPath const* bestFrom = nullptr;
    SdfPath const* bestTo = nullptr;
    std::size_t bestLength = 0;
    for (auto const& [source, target] : pairs) {
        SdfPath const& from = forward ? source : target;
        SdfPath const& to = forward ? target : source;
        if (!path.HasPrefix(from))
            continue;
        std::size_t const length = from.GetPathElementCount();
        // With pairs / to / and /A to /B, /A/x matches both but the longer /A wins, giving /B/x,
        // while /C stays /C. On equal length the first pair in sorted order is kept.
        if (!bestFrom || length > bestLength) {
            bestFrom = &from;
            bestTo = &to;
            bestLength = length;
        }
    }
    if (!bestFrom)
        return {};
    return path.ReplacePrefix(*bestFrom, *bestTo);
}

} // namespace

PcpMapFunction PcpMapFunction::Create(PathPairVector pairs, SdfLayerOffset offset)
{
    PcpMapFunction f;
    // Sorting makes equality independent of the order pairs were given in, and brings duplicates
    // together for unique to remove.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    f.pairs_ = std::move(pairs);
    f.offset_ = offset;
    return f;
}

PcpMapFunction const& PcpMapFunction::Identity()
{
    static PcpMapFunction const identity =
        Create({{SdfPath::AbsoluteRootPath(), SdfPath::AbsoluteRootPath()}});
    return identity;
}

bool PcpMapFunction::IsIdentity() const
{
    // This tests the form, not the effect: an extra pair such as /A to /A makes it false though
    // paths map the same.
    return pairs_.size() == 1 && pairs_[0].first.IsAbsoluteRootPath() && pairs_[0].second.IsAbsoluteRootPath()
        && offset_.IsIdentity();
}

SdfPath PcpMapFunction::MapSourceToTarget(SdfPath const& path) const
{
    return mapBy(pairs_, path, true);
}

SdfPath PcpMapFunction::MapTargetToSource(SdfPath const& path) const
{
    return mapBy(pairs_, path, false);
}

PcpMapFunction PcpMapFunction::Compose(PcpMapFunction const& inner) const
{
    // Every pair of inner carried through this function, and every pair of
    // this function whose source inner reaches, so both sides' coverage
    // survives.
    PathPairVector pairs;
    for (auto const& [source, target] : inner.pairs_) {
        SdfPath const mapped = MapSourceToTarget(target);
        if (!mapped.IsEmpty())
            pairs.emplace_back(source, mapped);
    }
    // If inner maps / to / and this maps /A to /B, the first loop finds nothing for /, and only
    // this one yields /A to /B. Pairs found by both loops are merged in Create.
    for (auto const& [source, target] : pairs_) {
        SdfPath const back = inner.MapTargetToSource(source);
        if (!back.IsEmpty())
            pairs.emplace_back(back, target);
    }
    return Create(std::move(pairs), offset_ * inner.offset_);
}

PcpMapFunction PcpMapFunction::AddRootIdentity() const
{
    PathPairVector pairs = pairs_;
    pairs.emplace_back(SdfPath::AbsoluteRootPath(), SdfPath::AbsoluteRootPath());
    return Create(std::move(pairs), offset_);
}

PcpMapFunction PcpMapFunction::GetInverse() const
{
    PathPairVector pairs;
    pairs.reserve(pairs_.size());
    for (auto const& [source, target] : pairs_)
        pairs.emplace_back(target, source);
    // Create sorts again because the swapped pairs are now ordered by their former targets.
    return Create(std::move(pairs), offset_.GetInverse());
}

} // namespace tq::usd
