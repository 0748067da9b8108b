// The typed vector classes of the vector element types, through the tests every
// class passes (typed_vectors_test_util.h).

#include "typed_vectors_test_util.h"

namespace typed_vectors_test {

using VectorClasses = ClassTypes<void TQ_DS_VECTOR_VECTORS(TQ_TEST_VECTOR_TYPE)>;
INSTANTIATE_TYPED_TEST_SUITE_P(Vectors, TypedVectorClass, VectorClasses, ClassNames);

} // namespace typed_vectors_test
