// The typed vectors of the position and bounding-box element types: their
// storage and their classes. Each family of element types is compiled in a file
// of its own, so the families build side by side; the headers declare all of
// this extern.

#include "core/containers/tq_typed_vectors.h"

TQ_POSITION_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
TQ_BOX_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
TQ_DS_POSITION_VECTORS(TQ_DS_DEFINE_TYPED_VECTOR)
TQ_DS_BOX_VECTORS(TQ_DS_DEFINE_TYPED_VECTOR)
