// The typed vector classes of the position and bounding-box element types,
// through the tests every class passes (typed_vectors_test_util.h).

#include "typed_vectors_test_util.h"

namespace typed_vectors_test {

using GeometryClasses =
    ClassTypes<void TQ_DS_POSITION_VECTORS(TQ_TEST_VECTOR_TYPE) TQ_DS_BOX_VECTORS(TQ_TEST_VECTOR_TYPE)>;
INSTANTIATE_TYPED_TEST_SUITE_P(Geometry, TypedVectorClass, GeometryClasses, ClassNames);

} // namespace typed_vectors_test
