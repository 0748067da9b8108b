#pragma once

// Whether a render-state file can be trusted before a render resumes from
// it or saves over it, and where a damaged one is kept. The check reads the
// header with the one header reader, refuses what no render of this program
// could have written (a newer version, more iterations than a render counts,
// host seconds beyond the clock) and walks the body block by block by the
// framing alone: every block the header promises must be there with its
// size, and nothing after the last. Only the short host lists are unpacked,
// so the check costs a few reads however large the film; a block whose
// packed bytes are damaged is left for the load to find.

#include "core/text/tq_string.h"

#include <cstdint>

namespace tq::quelt {

struct QsiCheck {
    enum class State : std::uint8_t { Missing, Readable, Damaged };
    State state = State::Missing;
    // Why a damaged file cannot be read, as a clause: "it is empty".
    String reason;
};

QsiCheck checkQsi(String const& path);

// Moves a damaged file aside, to "<path>.damaged" or, when that is taken,
// the first free of "<path>.damaged-2" on, so that a new render state can
// take its name without destroying it. The new path, or empty with the
// reason in `error`.
String keepDamagedQsi(String const& path, String& error);

} // namespace tq::quelt
