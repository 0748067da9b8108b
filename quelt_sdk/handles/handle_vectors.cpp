#include "quelt_sdk/handles/handle_vectors.h"

// The storage and the handle-vector template are compiled once, here; every
// class's virtual table lives in the library with its destructor.
#define TQ_SDK_DEFINE_HANDLE_VECTOR(Class, Elem)                                             \
    template class ::tq::ds::Vector<::tq::quelt_sdk::Elem>;                                \
    template class ::tq::ds::impl::Vector<::tq::quelt_sdk::Elem>;                          \
    template class ::tq::quelt_sdk::HandleVector<::tq::quelt_sdk::Class, ::tq::quelt_sdk::Elem>; \
    ::tq::quelt_sdk::Class::~Class() = default;

TQ_SDK_HANDLE_VECTORS(TQ_SDK_DEFINE_HANDLE_VECTOR)
