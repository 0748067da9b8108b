#pragma once

// The colour-space menus of the core node library: the enum-values functions
// that node definitions name for their "colorSpace" inputs, and that the scene
// finds by name in the running process to refill those menus when the colour
// configuration changes. Each appends its items after those the list already
// holds; a null list is left alone.

#include "core/tq_export.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"

// Every colour space of the configuration in use.
extern "C" TQ_API void settings_colorSpace_enumValues(tq::StringVector* values);
extern "C" TQ_API void ocioDisplay_colorSpace_enumValues(tq::StringVector* values);
// "Auto" (the colour space that suits the file), then every colour space.
extern "C" TQ_API void renderPass_colorSpace_enumValues(tq::StringVector* values);
extern "C" TQ_API void fileTexture_colorSpace_enumValues(tq::StringVector* values);
// "None", then every colour space: for the definitions of other node
// libraries whose colour space may be left unset.
extern "C" TQ_API void optional_colorSpace_enumValues(tq::StringVector* values);

// The change procedure of a node type named "ocioDisplay" (defined only by
// other node libraries): on a change of its "display" input it reads the
// display's views from the default colour configuration. It changes nothing
// of the node.
extern "C" TQ_API bool ocioDisplayChanged(tq::quelt_sdk::interfaces::IInput* input);
