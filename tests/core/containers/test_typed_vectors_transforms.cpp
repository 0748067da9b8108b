// The typed vector classes of the quaternion, matrix and transform element
// types, through the tests every class passes (typed_vectors_test_util.h).

#include "typed_vectors_test_util.h"

namespace typed_vectors_test {

using TransformClasses =
    ClassTypes<void TQ_DS_QUATERNION_VECTORS(TQ_TEST_VECTOR_TYPE) TQ_DS_MATRIX_VECTORS(TQ_TEST_VECTOR_TYPE)>;
INSTANTIATE_TYPED_TEST_SUITE_P(Transforms, TypedVectorClass, TransformClasses, ClassNames);

} // namespace typed_vectors_test
