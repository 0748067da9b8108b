#pragma once

// The definitions behind TQ_SDK_DECLARE_HANDLE_VECTOR (handle_vectors.h): the
// storage and the handle-vector template are compiled once, in the library
// source that names the family; every class's virtual table lives in the
// library with its destructor.

#include "quelt_sdk/handles/handle_vectors.h"

#define TQ_SDK_DEFINE_HANDLE_VECTOR(Class, Elem)                                             \
    template class ::tq::ds::Vector<::tq::quelt_sdk::Elem>;                                \
    template class ::tq::ds::impl::Vector<::tq::quelt_sdk::Elem>;                          \
    template class ::tq::quelt_sdk::HandleVector<::tq::quelt_sdk::Class, ::tq::quelt_sdk::Elem>; \
    ::tq::quelt_sdk::Class::~Class() = default;
