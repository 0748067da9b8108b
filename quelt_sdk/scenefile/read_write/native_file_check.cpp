#include "quelt_sdk/scenefile/read_write/native_file_check.h"

namespace tq::quelt_sdk::impl {

namespace {

bool printableAscii(unsigned char c)
{
    return (c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

String nativeFileProblem(File file)
{
    if (file.len() == 0)
        return String("the file is empty, so it holds no scene");
    if (file.len() < 2)
        return String();
    unsigned char first = 0;
    unsigned char second = 0;
    bool const read = file.read(first) && file.read(second);
    file.seek(0);
    if (!read)
        return String();
    // The byte order marks of UTF-16, little- and big-endian, and text
    // without one: its ASCII characters come with a 0 byte beside them.
    bool const marked = (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
    bool const unmarked = (first == 0 && printableAscii(second)) || (printableAscii(first) && second == 0);
    if (marked || unmarked)
        return String("it is UTF-16 text, and scene text is read as UTF-8: save it as UTF-8");
    return String();
}

} // namespace tq::quelt_sdk::impl
