#pragma once

// The city presets of the place inputs ("city", "latitude", "longitude")
// that the location node and the solar contexts share, and the Changed
// procedures that keep the three consistent while a user edits a node:
// choosing a city writes its coordinates, and editing a coordinate selects
// the city the pair matches, or "Custom" when it matches none. Their writes
// are ordinary input changes (undoable, one step per coordinate); the node's
// change handling does not run the procedure again for them.

#include "core/tq_export.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"

// Replaces the list by "Custom" and the preset names; a null list is left
// alone.
extern "C" TQ_API void city_enumValues(tq::StringVector* values);

// One reaction for the three node types; the result carries no meaning.
extern "C" TQ_API bool locationChanged(tq::quelt_sdk::interfaces::IInput* input);
extern "C" TQ_API bool solarContextChanged(tq::quelt_sdk::interfaces::IInput* input);
extern "C" TQ_API bool skyDomeChanged(tq::quelt_sdk::interfaces::IInput* input);
