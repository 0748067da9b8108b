#pragma once

// Internal to the handle layer: turns a node or path iterator made for the
// caller into a handle vector. Not part of the public SDK headers.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/interfaces/iterators.h"

namespace tq::quelt_sdk {

// Drains `iterator` into a new vector, in the iterator's order, and releases
// the reference that came with the iterator (which destroys it: a new
// iterator's count is 1). The vector's handles keep the items alive once the
// iterator's own references on them are gone. A null iterator gives an empty
// vector.
//
// Instantiated for NodeVector over INodeIterator and PathVector over
// IPathIterator.
template <class VectorT, class Iterator>
VectorT toVector(Iterator* iterator)
{
    VectorT result;
    if (!iterator)
        return result;

    // Releases our reference and the handed-over one on every way out,
    // including a failed allocation while appending.
    struct Release {
        Iterator* it;
        ~Release()
        {
            it->decRef();
            it->decRef();
        }
    };
    iterator->incRef();
    Release const release{iterator};

    for (auto* item = iterator->first(); item; item = iterator->next())
        result.push_back(typename VectorT::value_type(item));
    return result;
}

} // namespace tq::quelt_sdk
