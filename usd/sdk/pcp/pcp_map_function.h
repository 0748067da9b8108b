#pragma once

// How paths and times of one namespace (a referenced prim's, the source)
// appear in another (the referencing prim's, the target): pairs of source
// and target prefixes, the longest matching prefix deciding, and the layer
// offset that maps source times to target times. A path no pair covers has
// no image: mapping it gives the empty path.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/sdf/sdf_types.h"

#include <utility>
#include <vector>

namespace tq::usd {

class PcpMapFunction {
public:
    using PathPair = std::pair<SdfPath, SdfPath>; // (source, target)
    using PathPairVector = std::vector<PathPair>;

    // The null function, which maps nothing.
    PcpMapFunction() = default;
    static PcpMapFunction Create(PathPairVector pairs, SdfLayerOffset offset = {});
    // Maps "/" to "/".
    static PcpMapFunction const& Identity();

    bool IsNull() const noexcept { return pairs_.empty(); }
    bool IsIdentity() const;
    PathPairVector const& GetPairs() const noexcept { return pairs_; }
    SdfLayerOffset const& GetTimeOffset() const noexcept { return offset_; }

    SdfPath MapSourceToTarget(SdfPath const& path) const;
    SdfPath MapTargetToSource(SdfPath const& path) const;
    // This function applied after inner: source of inner to target of this.
    PcpMapFunction Compose(PcpMapFunction const& inner) const;
    PcpMapFunction GetInverse() const;
    // The function with "/" mapped to "/" too, so paths no other pair covers
    // keep their place.
    PcpMapFunction AddRootIdentity() const;

    friend bool operator==(PcpMapFunction const& a, PcpMapFunction const& b)
    {
        return a.pairs_ == b.pairs_ && a.offset_ == b.offset_;
    }

private:
    PathPairVector pairs_;
    SdfLayerOffset offset_;
};

} // namespace tq::usd
