#pragma once

// The enum-values functions of node libraries: what the definition reader
// fills an enumeration from when a document names a function instead of a
// value list, and what the scene refills its colour-space menus from.

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

namespace tq::quelt_sdk::impl {

// An exported enum-values function of a node library: appends the value texts
// of an enumeration, in item order.
using EnumValuesFunction = void (*)(StringVector* values);

// Finds the enum-values function that a document names. The default only
// accepts a symbol that the module itself defines (any symbol of the process
// for the process handle the core library uses); tests replace it.
using EnumValuesLookup = EnumValuesFunction (*)(String name, void* module);
extern EnumValuesLookup g_enumValuesLookup;
EnumValuesFunction findEnumValuesFunction(String name, void* module);

} // namespace tq::quelt_sdk::impl
