#pragma once

// A node that several inputs refer to (an xform many xforms hold, a texture
// many materials read) is part of each of their hashes. While a hash of the
// graph is under way on a thread, each node's hash is worked out once and
// looked up after: a graph whose xforms share their children would otherwise
// double the work with every level of sharing. The graph does not change
// while it is hashed, so a value looked up is the value worked out again.

#include <unordered_map>

namespace tq::quelt_sdk::impl {

class NodeHashMemo {
public:
    // Opens the thread's memo unless one is open; the outermost closes it.
    NodeHashMemo();
    ~NodeHashMemo();
    NodeHashMemo(NodeHashMemo const&) = delete;
    NodeHashMemo& operator=(NodeHashMemo const&) = delete;

    // The hash of the node under the exclusion list of that hash, if known.
    static unsigned long long const* find(void const* node, unsigned long long listHash);
    static void keep(void const* node, unsigned long long listHash, unsigned long long nodeHash);

private:
    bool m_opened;
};

} // namespace tq::quelt_sdk::impl
