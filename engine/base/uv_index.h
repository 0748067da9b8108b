#pragma once

// How a material names the UV channel it reads: 0 to 15 a channel, all bits
// set none, all bits set but the lowest a channel named per transform and
// resolved for each instance.

#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt_sdk {

using UVIndex = std::uint64_t;
inline constexpr UVIndex uvIndexNone = ~UVIndex(0);
inline constexpr UVIndex uvIndexNamed = ~UVIndex(1);

// The node of the network starting at `start` whose "uvCoord" leads to a
// context node, with the channel it reads in `index` (uvIndexNamed for a
// "namedUV" node). An unconnected "uvCoord" gives that node with none; a
// network without any "uvCoord", or one that ends at another kind of node,
// gives an empty node and none.
Node findUvSource(Node start, UVIndex& index);

// The channel that the named-UV source `uvSource` gives the transform `parent`;
// uvIndexNone when it names none.
UVIndex getNamedUVIndex(Node uvSource, Node parent);

} // namespace tq::quelt_sdk
