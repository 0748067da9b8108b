#pragma once

// The qsa text writer: a whole scene to a file or a text buffer, or one node
// (with the nodes it depends on) to a text buffer. The one-node form is
// declared with the node model (node_writer.h), which uses it for a node's
// own text form.
//
// Every print is checked and a failure sticks, so a full disk or a closed
// file makes the write report false instead of leaving a silently shorter
// file behind.

#include "core/containers/tq_bufref.h"
#include "core/io/tq_file.h"
#include "core/text/tq_stringio.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_writer.h"

namespace tq::quelt_sdk {
class SceneProgress;
}

namespace tq::quelt_sdk::impl {

// Writes the scene to a file open for text writing, then closes the file.
// True only when every print succeeded and the close did. The progress
// callback is not called: the writer has no phases worth reporting.
bool writeQsa(interfaces::IScene const* scene, File file, bool writeDefaults, SceneProgress* progress);

// Appends the scene's text to out (out is not cleared first). False when the
// scene is null.
bool serialize(interfaces::IScene const* scene, StringIO& out, bool writeDefaults, SceneProgress* progress);

// ---- Value texts (qsa_writer_values.cpp) ---------------------------------------------------

// The shortest text that reads back to exactly v: digits as std::to_chars
// gives them, and for the values without digits "1e999" and "-1e999"
// (infinities, which overflow back to themselves) and "-nan". Each starts
// with a digit or '-', so the text lexer takes every one of them for a number;
// the qsa reader then refuses the non-finite ones with a warning and keeps
// the input's default, so only the qsx form carries them back.
void appendNumber(StringIO& out, double v);
void appendNumber(StringIO& out, float v);

// The value text of an input's current value in its own type: a real ends in
// 'f' so that it always lexes as a real ("0.5f", "1e-13f"), vectors and
// matrices are "vec3(1 0.5 0)" and kin with numbers as above, and every other
// type is the input's own value text. Arrays, objects and buffers have none.
String valueText(interfaces::IInput const* input);

// Whether an input holds a value worth a line when defaults are left out: a
// readable value that differs from its definition's default, a node that is
// referred to, a buffer with elements. Untyped, array and object inputs never.
bool differsFromDefault(interfaces::IInput const* input);

// Appends the elements first..last-1 of a buffer with components wider than a
// byte, every component separated by one blank (a blank also goes before the
// first unless first is 0). The caller has checked the reference.
void appendElements(StringIO& out, BufRef const& buffer, unsigned long long first, unsigned long long last);

} // namespace tq::quelt_sdk::impl
