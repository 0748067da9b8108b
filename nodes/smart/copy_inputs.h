#pragma once

// How a smart material passes its own inputs on to its hidden nodes: the
// value and the very connection, so that a hidden input follows the user's
// texture, or its constant once the texture is taken away.

#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

// Every top-level input of `from` that `to` has under the same name and with
// the same attribute type is assigned to `to`'s input (assignInput); arrays
// and objects are left alone, and a node given as both does nothing.
TQ_API void copyInputs(tq::quelt_sdk::Node from, tq::quelt_sdk::Node to);

// `to` takes `from`'s value, read with evaluation (a connected source yields
// what its output evaluates to without a context) and set through the setter
// of `from`'s type, then exactly `from`'s connection: an unconnected source
// disconnects `to`. Null, array and object sources pass only the connection.
// An input given as both does nothing.
TQ_API void assignInput(tq::quelt_sdk::Input to, tq::quelt_sdk::Input from);
