// The typed vectors of the colour element types: their storage and their
// classes. Each family of element types is compiled in a file of its own, so
// the families build side by side; the headers declare all of this extern.

#include "core/containers/tq_typed_vectors.h"

TQ_RGB_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
TQ_COLOR_MODEL_ELEMENTS(TQ_DS_INSTANTIATE_STORAGE)
TQ_DS_RGB_VECTORS(TQ_DS_DEFINE_TYPED_VECTOR)
TQ_DS_COLOR_MODEL_VECTORS(TQ_DS_DEFINE_TYPED_VECTOR)
