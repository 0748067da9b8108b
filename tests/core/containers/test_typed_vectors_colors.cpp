// The typed vector classes of the colour element types, through the tests every
// class passes (typed_vectors_test_util.h).

#include "typed_vectors_test_util.h"

namespace typed_vectors_test {

using ColorClasses =
    ClassTypes<void TQ_DS_RGB_VECTORS(TQ_TEST_VECTOR_TYPE) TQ_DS_COLOR_MODEL_VECTORS(TQ_TEST_VECTOR_TYPE)>;
INSTANTIATE_TYPED_TEST_SUITE_P(Colors, TypedVectorClass, ColorClasses, ClassNames);

} // namespace typed_vectors_test
