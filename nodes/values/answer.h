#pragma once

// The last step of a value node's Eval: the result goes where the caller
// asked for it. The caller's storage is of the output's value type (one
// double for Real, a String for String, two to four doubles for the vectors).

namespace tq::nodes {

// Writes `value` to `out`; false, writing nothing, when there is no `out`.
template <class T>
bool answer(void* out, T const& value)
{
    if (!out)
        return false;
    *static_cast<T*>(out) = value;
    return true;
}

} // namespace tq::nodes
