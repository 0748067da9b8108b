// The typed vectors of the scalar element types: their storage and their
// classes (CharVector is defined with the text buffer). Each family of element
// types is compiled in a file of its own, so the families build side by side;
// the headers declare all of this extern.

#include "core/containers/tq_typed_vectors.h"

TQ_SCALAR_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
TQ_DS_SCALAR_VECTORS(TQ_DS_DEFINE_TYPED_VECTOR)
