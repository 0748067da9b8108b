#pragma once

// The hooks through which both scene readers pass the input and output names
// they find in a file before looking them up: the place where a renamed input
// of a node definition would be mapped to its new name. The first argument
// names the context (the node, the parent input or the node type, by caller);
// today every name is kept as written.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

String updateInputName(String context, String name);
String updateOutputName(String context, String name);

} // namespace tq::quelt_sdk::impl
