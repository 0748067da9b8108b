#include "quelt_sdk/scenefile/name_hooks.h"

namespace tq::quelt_sdk::impl {

// No input or output of a node definition has been renamed yet, so every
// name a file holds is still the current one.

String updateInputName(String, String name)
{
    return name;
}

String updateOutputName(String, String name)
{
    return name;
}

} // namespace tq::quelt_sdk::impl
