/*
 * Expands the family list again, so a class added there is defined here too.
 */
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/internal/define_handle_vector.h"

TQ_SDK_HANDLE_VECTORS(TQ_SDK_DEFINE_HANDLE_VECTOR)
