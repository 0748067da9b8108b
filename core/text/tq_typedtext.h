#pragma once

// Internal: the text of one component of a typed array, shared by the text
// buffer and the text form of typed buffers in files so both write the same
// numbers.

#include "core/containers/tq_datatype.h"
#include "core/text/tq_string.h"

namespace tq::impl {

// Appends the text of the component at p, of scalar type `scalar` (Bool to
// Ptr), to out. Returns false, appending nothing, for Ptr and for any type
// that is not a scalar. p need not be aligned.
bool appendComponentText(tq::String& out, DataType scalar, void const* p);

// Parses text into the component at p of scalar type `scalar`; false when the
// text does not parse or the type has no text form (Ptr).
bool parseComponentText(tq::String const& text, DataType scalar, void* p);

} // namespace tq::impl
