#pragma once

// A file's text as Assimp's text readers see it: they read the file into a
// buffer that ends in NUL and stop at the first NUL the file holds, so the
// checks that read before them stop there too.

#include <streambuf>
#include <string>

namespace tq::quelt_sdk {

class TextUntilNul {
public:
    static constexpr int end = std::char_traits<char>::eof();

    explicit TextUntilNul(std::streambuf& in) : in(in) {}

    // The next character without taking it; `end` at a NUL or the file's end.
    int peek()
    {
        int const c = in.sgetc();
        return c == 0 ? end : c;
    }

    // The next character, taken.
    int get()
    {
        int const c = peek();
        if (c != end)
            in.sbumpc();
        return c;
    }

private:
    std::streambuf& in;
};

} // namespace tq::quelt_sdk
