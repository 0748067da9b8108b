#include "core/containers/tq_typed_vectors.h"

// The storage of each of the 60 element types is compiled here once; the
// headers declare these instantiations extern.
#define TQ_DS_INSTANTIATE_STORAGE(Name, Type, Bytes) \
    template class ::tq::ds::Vector<Type>;           \
    template class ::tq::ds::impl::Vector<Type>;
TQ_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
#undef TQ_DS_INSTANTIATE_STORAGE

TQ_DS_TYPED_VECTORS_EXCEPT_CHAR(TQ_DS_DEFINE_TYPED_VECTOR)
