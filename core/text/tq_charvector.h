#pragma once

// The shared byte vector: a handle over counted storage of `signed char`,
// viewed as a Char buffer. The text buffer keeps its long texts in one.

#include "core/containers/tq_typed_vector.h"

TQ_DS_DECLARE_TYPED_VECTOR(CharVector, Char)
