#pragma once

// What the spectral nodes share: a spectrum or table passes between nodes
// as a view of (wavelength in nm, value) pairs the node itself holds, and
// the sources they read are whole text files.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_vector.h"
#include "core/math/tq_math_vec.h"
#include "core/system/tq_path.h"
#include "core/text/tq_string.h"

namespace tq::nodes {

using Pairs = ds::Vector<math::Vec2d>;

// Writes a view of the node's pairs to `out` (a BufRef): their data (null
// when empty), element type Vec2d, their count and an element size of 16
// bytes; the view stays valid until the node's next Prep or Free. False,
// writing nothing, without an `out`.
inline bool answerPairs(void* out, Pairs const& pairs)
{
    if (!out)
        return false;
    BufRefT<math::Vec2d> view;
    view.ptr = const_cast<math::Vec2d*>(pairs.data());
    view.count = pairs.size();
    view.stride = sizeof(math::Vec2d);
    *static_cast<BufRef*>(out) = view;
    return true;
}

// The whole file as text; false when it names no regular file or cannot be
// read.
bool readTextFile(Path const& path, String& text);

} // namespace tq::nodes
