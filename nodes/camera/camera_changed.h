#pragma once

// The camera's reaction to edits: choosing a preset writes its size into
// "resolution", and editing "resolution" by hand selects "custom". Each
// reaction is one undo group, and its own writes are not taken for edits.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

// The result carries no meaning.
extern "C" TQ_API bool cameraChanged(tq::quelt_sdk::interfaces::IInput* input);
