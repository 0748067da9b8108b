#include "core/text/tq_charvector.h"

TQ_DS_DEFINE_TYPED_VECTOR(CharVector, Char)
