// The typed vectors of the quaternion, matrix and transform element types:
// their storage and their classes. Each family of element types is compiled in
// a file of its own, so the families build side by side; the headers declare
// all of this extern.

#include "core/containers/tq_typed_vectors.h"

TQ_QUATERNION_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
TQ_MATRIX_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
TQ_DS_QUATERNION_VECTORS(TQ_DS_DEFINE_TYPED_VECTOR)
TQ_DS_MATRIX_VECTORS(TQ_DS_DEFINE_TYPED_VECTOR)
