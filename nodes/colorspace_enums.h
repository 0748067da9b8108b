#pragma once

// The colour-space menus of the core node library: the enum-values functions
// that node definitions name for their "colorSpace" inputs, and that the scene
// finds by name in the running process to refill those menus when the colour
// configuration changes. Each appends its items to the list it is given.

#include "core/tq_export.h"
#include "core/text/tq_stringvector.h"

// Every colour space of the configuration in use.
extern "C" TQ_API void settings_colorSpace_enumValues(tq::StringVector* values);
extern "C" TQ_API void ocioDisplay_colorSpace_enumValues(tq::StringVector* values);
// "Auto" (the colour space that suits the file), then every colour space.
extern "C" TQ_API void renderPass_colorSpace_enumValues(tq::StringVector* values);
extern "C" TQ_API void fileTexture_colorSpace_enumValues(tq::StringVector* values);
