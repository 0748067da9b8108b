// The typed vector classes of the scalar element types, and CharVector, through
// the tests every class passes (typed_vectors_test_util.h).

#include "typed_vectors_test_util.h"

namespace typed_vectors_test {

using ScalarClasses = ClassTypes<void, ::tq::ds::CharVector TQ_DS_SCALAR_VECTORS(TQ_TEST_VECTOR_TYPE)>;
INSTANTIATE_TYPED_TEST_SUITE_P(Scalars, TypedVectorClass, ScalarClasses, ClassNames);

} // namespace typed_vectors_test
