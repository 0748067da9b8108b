#pragma once

// The map's declaration alone, for headers that only name it. The bucket
// count's default is given here, once.

namespace tq::ds {

template <class K, class V, unsigned Buckets = 256>
class HashMap;

} // namespace tq::ds
