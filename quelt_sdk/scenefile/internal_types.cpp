/*
 * Tests a node's type against a fixed list of three names that is built on the first call and
 * reused.
 */
#include "quelt_sdk/scenefile/internal_types.h"

#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk::impl {

bool isInternal(interfaces::INode const* node)
{
    static StringVector const s_internalNodeTypes = [] {
        StringVector types;
        types.push_back(String("defaultUVs"));
        types.push_back(String("namedUV"));
        types.push_back(String("impactInfo"));
        return types;
    }();
    // A null node counts as not internal.
    return node && node->isTypeOfAny(s_internalNodeTypes);
}

} // namespace tq::quelt_sdk::impl
